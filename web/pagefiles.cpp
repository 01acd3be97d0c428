// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagefiles.h"

#include "webapi.h"

#include <QFile>
#include <QHash>

// The page's files live in this static library: their resource is registered on first use.
static void registerPageFiles()
{
    // The macro declares a function of the generated resource code, so it must be expanded outside
    // any namespace, which is why this helper stands at global scope. Without the call the linker
    // may drop the resource from a program that links the static library, and opening ":/page/"
    // files would fail.
    Q_INIT_RESOURCE(page);
}

namespace vesk::web {

HttpResponse pageFile(const QByteArray &method, const QByteArray &path)
{
    // The whole list: a path is looked up here, never joined to a folder.
    static const QHash<QByteArray, QPair<QString, QByteArray>> files{
        {"/", {QStringLiteral(":/page/index.html"), "text/html; charset=utf-8"}},
        {"/index.html", {QStringLiteral(":/page/index.html"), "text/html; charset=utf-8"}},
        {"/style.css", {QStringLiteral(":/page/style.css"), "text/css; charset=utf-8"}},
        // What browsers ask for unasked as well.
        {"/favicon.svg", {QStringLiteral(":/page/favicon.svg"), "image/svg+xml"}},
        {"/favicon.ico", {QStringLiteral(":/page/favicon.svg"), "image/svg+xml"}},
        {"/app.js", {QStringLiteral(":/page/app.js"), "text/javascript; charset=utf-8"}},
        {"/api.js", {QStringLiteral(":/page/api.js"), "text/javascript; charset=utf-8"}},
        {"/unitview.js", {QStringLiteral(":/page/unitview.js"), "text/javascript; charset=utf-8"}},
        {"/timelineview.js",
         {QStringLiteral(":/page/timelineview.js"), "text/javascript; charset=utf-8"}},
        {"/firmwareview.js",
         {QStringLiteral(":/page/firmwareview.js"), "text/javascript; charset=utf-8"}},
        {"/recoveryview.js",
         {QStringLiteral(":/page/recoveryview.js"), "text/javascript; charset=utf-8"}},
        {"/heardview.js",
         {QStringLiteral(":/page/heardview.js"), "text/javascript; charset=utf-8"}},
        {"/tokensview.js",
         {QStringLiteral(":/page/tokensview.js"), "text/javascript; charset=utf-8"}},
        {"/setupview.js",
         {QStringLiteral(":/page/setupview.js"), "text/javascript; charset=utf-8"}},
    };
    // The comma expression runs the registration once, when the static is initialised on the first
    // call. It must stay ahead of the QFile below.
    static const bool registered = (registerPageFiles(), true);
    Q_UNUSED(registered);
    // The match is on the exact bytes, and it comes before the method check: POST to an unknown
    // path gives 404, POST to "/" gives 405.
    const auto found = files.constFind(path);
    if (found == files.constEnd())
        return errorResponse(404, QStringLiteral("not found"));
    if (method != "GET")
        return errorResponse(405, QStringLiteral("GET only"));
    QFile file(found->first);
    if (!file.open(QIODevice::ReadOnly))
        return errorResponse(404, QStringLiteral("not found"));
    HttpResponse response;
    response.contentType = found->second;
    response.body = file.readAll();
    // A browser may store the file but must ask again before using it, so that after an update it
    // does not run an old script against a new page.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), "no-cache"));
    return response;
}

} // namespace vesk::web
