# The udev rule that gives the logged-in user access to the product's USB interfaces.
include(GNUInstallDirs)
set(CALVORA_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "where the udev rule is installed")
install(FILES ${PROJECT_SOURCE_DIR}/resources/udev/60-calvora.rules
        DESTINATION ${CALVORA_UDEV_RULES_DIR})
