// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace vesk {

// Options that a program's command-line parser hands on to the part that owns them (vesk-web's
// broker options, owned by the fleet). The parser asks takes() of each option it does not know
// itself, and finish() once every option is read.
class OptionGroup {
public:
    virtual ~OptionGroup() = default;

    virtual bool takes(const QString &option) const = 0;
    virtual bool takesValue(const QString &option) const = 0;
    // Applies one option; empty when it was taken, else what is wrong.
    virtual QString apply(const QString &option, const QString &value) = 0;
    // The checks of the options taken together, knowing whether the command line named units
    // of its own; empty when they hold.
    virtual QString finish(bool unitsNamed) = 0;
    // The help's lines for these options.
    virtual QString help() const = 0;
};

} // namespace vesk
