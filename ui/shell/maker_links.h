#pragma once
// The maker's web addresses: deployment values, read from the program's
// key-value store ("WebSiteUrl", "SupportChatUrl", "TutorialUrl",
// "InfoLinkUrl"). Where none is configured the buttons open nothing.
#include <QUrl>

namespace kestrel::ui {

struct MakerLinks {
    QUrl webSite;
    QUrl supportChat;
    QUrl tutorial;
    QUrl infoLink;

    // Reads the store at path (the default store when empty); only http and
    // https addresses are taken.
    static MakerLinks Load(const std::string& path = {});
};

// Opens url in the default browser; false (and nothing opens) when it is empty.
bool OpenMakerLink(const QUrl& url);

}  // namespace kestrel::ui
