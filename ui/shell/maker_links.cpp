/*
 * Reads the maker's four web addresses from a key-value store and opens one of them in the default
 * browser. WebAddress returns an empty QUrl when the key is missing, the value does not parse
 * strictly, it has no host, or its scheme is neither http nor https; OpenMakerLink opens nothing
 * for an empty QUrl.
 */
#include "ui/shell/maker_links.h"

#include <QDesktopServices>

#include "platform/registry_store.h"

namespace kestrel::ui {
namespace {

QUrl WebAddress(const kestrel::RegistryStore& store, const char* name) {
    std::string value;
    if (!store.Read(name, value)) return {};
    // Surrounding whitespace is trimmed before the strict parse.
    const QUrl url(QString::fromStdString(value).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")) return {};
    return url;
}

}  // namespace

MakerLinks MakerLinks::Load(const std::string& path) {
    // An empty path selects the store's default path.
    const kestrel::RegistryStore store(path.empty() ? kestrel::RegistryStore::DefaultPath() : path);
    MakerLinks links;
    links.webSite = WebAddress(store, "WebSiteUrl");
    links.supportChat = WebAddress(store, "SupportChatUrl");
    links.tutorial = WebAddress(store, "TutorialUrl");
    links.infoLink = WebAddress(store, "InfoLinkUrl");
    return links;
}

bool OpenMakerLink(const QUrl& url) {
    if (url.isEmpty()) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace kestrel::ui
