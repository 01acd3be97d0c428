#include "windows/slotoperations.h"

namespace vesk {

SlotOperations::SlotOperations(SharedState &shared, MainValues &main, CommandLink &link,
                               SlotControls controls, QObject *parent)
    : QObject(parent), m_shared(shared), m_main(main), m_link(link), m_controls(std::move(controls))
{
}

void SlotOperations::selectSlot(int) {}
void SlotOperations::save() {}
void SlotOperations::send() {}

bool SlotOperations::eventFilter(QObject *watched, QEvent *event)
{
    return QObject::eventFilter(watched, event);
}

} // namespace vesk
