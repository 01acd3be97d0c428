// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/firmwareopener.h"

#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/form4.h"
#include "windows/linkmemorykeeper.h"

namespace vesk {

void attachFirmwareWindow(Form1 &form1, SharedState &shared, Services &services, ToolRunner &runner)
{
    form1.setFirmwareWindowOpener([&form1, &shared, &services, &runner] {
        Form2 *configuration = form1.configurationWindow();
        auto *form4 = configuration->findChild<Form4 *>(QString(), Qt::FindDirectChildrenOnly);
        if (!form4) {
            form4 = new Form4(shared, services, form1, runner, configuration);
            form4->setMemoryKeeper(LinkMemoryKeeper::of(form1));
        }
        form4->exec();
    });
}

} // namespace vesk
