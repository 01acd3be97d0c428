// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace vesk::test {

// Clicks a check box or option button on its indicator: the part of the control that takes a
// click whatever the length of its caption, unlike the middle of its place.
inline void clickIndicator(QAbstractButton *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    const QStyle::SubElement indicator = qobject_cast<QCheckBox *>(box)
                                             ? QStyle::SE_CheckBoxIndicator
                                             : QStyle::SE_RadioButtonIndicator;
    QTest::mouseClick(box, Qt::LeftButton, {},
                      box->style()->subElementRect(indicator, &option, box).center());
}

} // namespace vesk::test
