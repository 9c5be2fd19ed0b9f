#pragma once
// The maker's web page, opened by the "KRN Website" buttons.
namespace qv {

// The address opened by the web-page action.
extern const char kMakerWebPageAddress[];

// Opens an address with the desktop's handler, as the shell's "open" verb would; the result is
// not reported. Returns at once: the handler runs as its own process, waited for when it ends.
using WebPageOpener = void (*)(const char* address);
void OpenWebPage(const char* address);
// Replaces the opener (tests); null restores OpenWebPage.
void SetWebPageOpener(WebPageOpener opener);

}  // namespace qv
