// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"

namespace vesk::web {

// The page's own files, compiled in under ":/page/": "/" is index.html. Any other path, and
// any method but GET or HEAD, is 404 or 405: nothing outside those files is ever read.
HttpResponse pageFile(const QByteArray &method, const QByteArray &path);

} // namespace vesk::web
