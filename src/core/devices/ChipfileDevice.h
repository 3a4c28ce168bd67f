#pragma once
// A chipfile opened as a device: every operation goes to the chipfile services it owns.

#include "devices/ChipfileServices.h"
#include "devices/Device.h"

namespace calvora {

class CChipfileDevice : public CServicesDevice {
  public:
    explicit CChipfileDevice(Prompts* prompts = nullptr);
    ~CChipfileDevice() override;

    CChipfileServices& Chipfile() const { return *m_chipfile; }

  private:
    CChipfileServices* m_chipfile;  // owned through the services of the base
};

}  // namespace calvora
