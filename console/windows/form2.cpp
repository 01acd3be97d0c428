#include "windows/form2.h"

namespace vesk {

Form2::Form2(SharedState &shared, CommandLink &link, QWidget *parent)
    : QDialog(parent), m_shared(shared), m_link(link)
{
}

void Form2::setFirmwareWindowOpener(std::function<void()> open)
{
    m_openFirmwareWindow = std::move(open);
}

} // namespace vesk
