// calvora-cli code download|reboot: new ECU code through the ECU's boot loader, and the reboot of
// an ECU started in its processor's bootstrap mode.

#include <cstdio>
#include <filesystem>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "DeviceOptions.h"
#include "devices/Device.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"
#include "settings/Settings.h"
#include "tools/CodeDownload.h"
#include "tools/Reboot.h"

namespace calvora::cli {

namespace {

// The run's prompts with the questions answered as --yes says: Yes to every Yes/No question.
class AnsweringPrompts : public CliPrompts {
  public:
    // The flag is fixed once per run, so --yes decides every Yes/No question the download asks,
    // whichever step asks it.
    explicit AnsweringPrompts(bool yes) : m_yes(yes) {}
    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override {
        // The base prompt always gets the message first, so it sees every message and its answer
        // is the fallback whenever the override below does not apply.
        const MessageAnswer answer = CliPrompts::message(text, caption, buttons, icon);
        // Only the three Yes/No button sets count as questions; a message with any other buttons
        // keeps the base answer even under --yes.
        const bool question = buttons == MessageButtons::YesNo ||
                              buttons == MessageButtons::YesNoCancel ||
                              buttons == MessageButtons::YesNoDefaultNo;
        // Example: a YesNoDefaultNo question with --yes comes back Yes; the same question without
        // --yes keeps whatever the base prompt answered.
        return question && m_yes ? MessageAnswer::Yes : answer;
    }

  private:
    bool m_yes;
};

// Filled by CLI11 while parsing and read only when the stored action runs; speed keeps
// kDefaultCodeSpeed unless --speed is given.
struct DownloadOptions {
    DeviceOptions device;
    std::string file;
    std::string production;
    std::uint32_t speed = kDefaultCodeSpeed;
    bool yes = false;
};

// Exit codes: 2 for misuse caught here (no --ecu, or --production against a configuration without
// production chips), 1 for any download that fails or stops, and 0 only for a transfer with result
// 1 that was also verified.
int RunDownload(const DownloadOptions& o) {
    // --ecu is added but not marked required in AddCodeCommand, so its absence is caught here,
    // before any device is opened.
    if (o.device.ecu.empty()) {
        std::fprintf(stderr, "calvora-cli: --ecu is needed\n");
        return 2;
    }
    // A null session means the device could not be opened; the run ends with 1 and prints nothing
    // more here.
    std::unique_ptr<DeviceSession> s = OpenDeviceSession(o.device, false);
    if (!s) return 1;
    AnsweringPrompts prompts(o.yes);
    // This check reads the opened ECU's properties, so it can only come after the session is open.
    if (!o.production.empty() && !s->ecu->properties.enableProductionChip) {
        std::fprintf(stderr, "calvora-cli: the configuration does not take production chipfiles\n");
        return 2;
    }

    CodeDownloadSettings settings;
    SettingsStore store;
    Settings stored;
    // The stored folders are copied only when the settings load; otherwise the download settings
    // keep their own defaults. The language always comes from --language.
    if (LoadSettings(store, stored)) {
        settings.workingDirectory = stored.workingDirectory;
        settings.defaultDataDirectory = stored.defaultDataDirectory;
        settings.lastCodeDirectory = stored.lastCodeDirectory;
    }
    settings.language = o.device.language;

    CodeDownloadHooks hooks;
    // Stands in for an interactive choice: the file, speed, production flag and chipfile all come
    // from the command line. AcceptCodeTransfer checks them against the ECU with the answering
    // prompts, so --yes decides its questions; a refusal returns nothing.
    hooks.chooseTransfer = [&](const CodeTransferSetup& setup)
        -> std::optional<CodeTransferChoice> {
        CodeTransferChoice choice{o.file, o.speed, !o.production.empty(), o.production};
        if (!AcceptCodeTransfer(choice, setup.ecuIdentifier, &prompts)) return std::nullopt;
        return choice;
    };
    // Without --config no configurationFor hook is set, and the download skips its default data
    // step.
    if (o.device.config.empty()) {
        std::fprintf(stderr, "calvora-cli: no --config: the default data step is skipped\n");
    } else {
        // The configuration given is the one of the new code: its incremental defaults apply.
        hooks.configurationFor = [&](const std::string&) { return o.device.config; };
    }
    // The list is converted from CP1252 before printing. Without --yes nobody can answer, so the
    // download is cancelled instead of waiting.
    hooks.askDefaultData = [&](const std::string& list) {
        std::fprintf(stderr, "%s:\n%s", kDefaultDataCaption, Cp1252ToUtf8(list).c_str());
        if (o.yes) return DefaultDataAnswer::Proceed;
        std::fprintf(stderr, "calvora-cli: default data needs --yes; the download is cancelled\n");
        return DefaultDataAnswer::Cancel;
    };

    // Returns when the download has finished or stopped; run.stage tells how far it got.
    const CodeDownloadRun run =
        DownloadCode(*s->ecu, s->device, "", false, &prompts, hooks, settings);
    // Only Transferred goes on to the result checks; every other stage fails with 1.
    // DefaultsCancelled prints nothing here because askDefaultData already gave the reason.
    switch (run.stage) {
        case CodeDownloadStage::Transferred:
            break;
        case CodeDownloadStage::Aborted:
            std::fprintf(stderr, "calvora-cli: code download not started\n");
            return 1;
        case CodeDownloadStage::DefaultsCancelled:
            return 1;
        default:
            return 1;
    }
    // A finished transfer still fails unless its result is 1; the run's own message is printed on
    // stdout.
    if (run.result != 1) {
        std::printf("%s\n", Cp1252ToUtf8(run.message).c_str());
        return 1;
    }
    // A transfer that reported result 1 but was not verified also exits 1, so exit 0 needs both
    // checks.
    if (!run.verified) {
        std::printf("%s\n", kNotVerifiedText);
        return 1;
    }
    // On success the completion text is followed by the device's identifier, one per line.
    std::printf("%s\n%s\n", kCodeTransferCompleteText, s->device->identifier.c_str());
    return 0;
}

// The reboot's status list on stderr, one line per event.
class PrintedStatus : public RebootStatus {
  public:
    // Each status line is converted from CP1252 and written to stderr as it arrives.
    void Log(const std::string& line) override {
        std::fprintf(stderr, "%s\n", Cp1252ToUtf8(line).c_str());
    }
    // Progress range and position are dropped; on the terminal only the log lines show.
    void SetProgressRange(std::uint32_t) override {}
    void SetProgress(std::uint32_t) override {}
};

struct RebootCliOptions {
    std::string port;
    std::string option;
    // --baud is required, so this 57600 is only the value before parsing.
    std::uint32_t baud = 57600;
    std::string app;
    std::string bootDir;
    bool debugSteps = false;  // confirm between the steps
    bool yes = false;         // confirm them without asking
};

// Exit codes: 2 for an unknown boot option, otherwise 0 only when StartReboot reports Completed
// and 1 for any other outcome.
int RunReboot(const RebootCliOptions& o) {
    RebootInput input;
    // Linear match of --option against each code; if two entries had the same code the later index
    // would win. No match leaves optionIndex as it was, which the next check reads as unknown.
    for (std::size_t i = 0; i < kBootOptionCount; ++i)
        if (o.option == kBootOptions[i].code) input.optionIndex = static_cast<int>(i);
    if (input.optionIndex < 0) {
        std::fprintf(stderr, "calvora-cli: unknown boot option '%s'\n", o.option.c_str());
        return 2;
    }
    // A COMn port goes through the settings' port table; anything else is a device path.
    SettingsStore store;
    // The resolver holds store by reference; store lives until RunReboot returns, and StartReboot
    // is called before that.
    RebootEnvironment environment;
    environment.resolver = [&store](const std::string& name) { return ResolveComPort(store, name); };
    // Without --boot-dir the folder is kRebootFolderName under the stored working directory.
    // LoadSettings' result is not checked, so a failed load leaves stored as constructed.
    if (o.bootDir.empty()) {
        Settings stored;
        LoadSettings(store, stored);
        environment.folder = WorkingFile(stored.workingDirectory, kRebootFolderName);
    } else {
        environment.folder = o.bootDir;
    }
    input.port = o.port;
    input.baud = o.baud;
    input.application = o.app;
    input.debugStep = o.debugSteps;
    // Without --app the question about a missing application is answered Yes; the retry
    // question No (a script does not ground boot pins). With --debug-steps the step
    // confirmations and the READY box wait for the terminal, unless --yes answers them.
    class RebootPrompts : public CliPrompts {
      public:
        // True only for --debug-steps without --yes: then step questions and the READY message
        // wait for the terminal.
        explicit RebootPrompts(bool ask) : m_ask(ask) {}
        MessageAnswer message(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon icon) override {
            // A step confirmation is recognised only by YesNo buttons together with text beginning
            // "Done:"; any other Yes/No question falls through to the base prompt.
            const bool step = buttons == MessageButtons::YesNo && text.starts_with("Done:");
            if (m_ask && step)
                return AskYesNo(caption + ": " + text) ? MessageAnswer::Yes : MessageAnswer::No;
            // The READY message is matched by its exact text and blocks until Enter (or end of
            // input), then answers Ok.
            if (m_ask && text == kRebootReadyText) {
                WaitForEnter(caption + ": " + text);
                return MessageAnswer::Ok;
            }
            // The base prompt still sees every message not handled above, and its answer is kept
            // except for the missing-application question and step confirmations, which become
            // Yes.
            const MessageAnswer answer = CliPrompts::message(text, caption, buttons, icon);
            if (text == kRebootNoAppText || step) return MessageAnswer::Yes;
            return answer;
        }

      private:
        bool m_ask;
    } prompts(o.debugSteps && !o.yes);
    PrintedStatus status;
    const RebootOutcome outcome =
        StartReboot(input, environment, &prompts, status, SystemClock::instance());
    return outcome == RebootOutcome::Completed ? 0 : 1;
}

}  // namespace

void AddCodeCommand(CLI::App& root, Action& action) {
    // require_subcommand(1) below makes "code" alone a usage error: exactly one of download or
    // reboot must follow.
    CLI::App* code = root.add_subcommand("code", "download ECU code, or reboot an ECU through "
                                                 "its processor's bootstrap mode");
    code->require_subcommand(1);

    // Shared so the options outlive this function: the parse writes into it and the stored action
    // reads it later.
    auto d = std::make_shared<DownloadOptions>();
    CLI::App* download = code->add_subcommand(
        "download", "send an ECU code file (Intel HEX) through the ECU's boot loader");
    download->footer(kEcuFormsUsage);
    AddDeviceOptions(download, d->device, kOptConfig | kOptEcu | kOptKey | kOptLanguage | kOptLinks);
    download->add_option("--file", d->file, "the ECU code file (.h86 or .s86)")
        ->type_name("F.h86")
        ->required();
    download->add_option("--speed", d->speed, "transfer speed in baud (default 57600)")
        ->check(CLI::IsMember({4800, 19200, 38400, 57600}));
    download->add_option("--production", d->production,
                         "merge this production chipfile's data into the code")
        ->type_name("CHIP.ecc");
    download->add_flag("--yes", d->yes,
                       "answer the file/ECU mismatch and default-data questions with yes");
    // The callback runs only when "download" was parsed, and it only stores the action; nothing is
    // opened until the caller runs it. action is the CommandLine's member and outlives parsing.
    download->callback([&action, d] { action = [d] { return RunDownload(*d); }; });

    auto r = std::make_shared<RebootCliOptions>();
    CLI::App* reboot = code->add_subcommand(
        "reboot", "bootstrap, boot loader, boot block and application to an ECU in boot mode");
    reboot->add_option("--port", r->port, "serial port (COMn or a device path)")->required();
    reboot->add_option("--option", r->option, "boot option code (5 characters)")->required();
    // The reboot accepts 9600 too, which --speed of download does not.
    reboot->add_option("--baud", r->baud, "serial baud rate")
        ->check(CLI::IsMember({57600, 38400, 19200, 9600, 4800}))
        ->required();
    reboot->add_option("--app", r->app, "application code file to send after the boot block")
        ->type_name("F.h86");
    reboot->add_option("--boot-dir", r->bootDir,
                       "folder of the boot files (default: \"Reboot Files\" in the working "
                       "directory)");
    reboot->add_flag("--debug-steps", r->debugSteps,
                     "Debug Step Mode: ask on the terminal before each next step (and wait for "
                     "Enter at the READY message)");
    reboot->add_flag("--yes", r->yes, "answer the Debug Step Mode questions with yes");
    std::string options;
    // The footer lists every boot option, one per line, so --help shows the valid --option codes.
    for (const BootOption& option : kBootOptions) options += BootOptionText(option) + "\n";
    reboot->footer("Boot options:\n" + options);
    reboot->callback([&action, r] { action = [r] { return RunReboot(*r); }; });
}

}  // namespace calvora::cli
