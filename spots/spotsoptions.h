// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "onair.h"

#include "state/optiongroup.h"

#include <QMap>
#include <QString>

namespace vesk::spots {

// The options of vesk-web that concern the spot feed and the on-air state.
struct SpotsOptions {
    QString host;                                  // --spots HOST[:PORT]; empty: no feed
    quint16 port = 7000;                           //   the port, 7000 when none is given
    QString login;                                 // --spots-login CALL
    QMap<QString, QString> calls;                  // --beacon-call SERIAL=CALL, any number of them
    qint64 unheardAfterMs = DefaultUnheardAfterMs; // --unheard-after SECONDS

    bool enabled() const { return !host.isEmpty(); }
};

inline constexpr int MaxUnheardAfterSeconds = 7 * 24 * 3600;

// Whether option is one of these (all take a value).
bool isSpotsOption(const QString &option);
// Applies one option; empty when it was taken, else what is wrong.
QString applySpotsOption(SpotsOptions &options, const QString &option, const QString &value);
// The checks of the options taken together; empty when they hold.
QString finishSpotsOptions(const SpotsOptions &options);
// The help's lines for these options.
QString spotsHelp();

// These options as vesk-web's parser hands them on.
class SpotsOptionGroup : public OptionGroup {
public:
    explicit SpotsOptionGroup(SpotsOptions &options) : m_options(options) {}

    bool takes(const QString &option) const override { return isSpotsOption(option); }
    bool takesValue(const QString &option) const override { return isSpotsOption(option); }
    QString apply(const QString &option, const QString &value) override
    {
        return applySpotsOption(m_options, option, value);
    }
    QString finish(bool) override { return finishSpotsOptions(m_options); }
    QString help() const override { return spotsHelp(); }

private:
    SpotsOptions &m_options;
};

} // namespace vesk::spots
