#pragma once
// The request template and the way a reply is put into the reply pane.

#include <cstddef>
#include <functional>

#include "SysUtils.h"

class TMemo;

// The most text the reply pane takes.
constexpr size_t kPaneCapacity = 256u * 1024u * 1024u;

// Raised when a reply does not fit into the pane.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EOutOfResources"; }
};

// Login values of the template, as ISO-8859-9 bytes.
struct TLoginSettings {
    ByteString Eposta = "kullanici@tessavo.example";
    ByteString Kullanici = "kullaniciadi";
    ByteString Parola = "tuvek";
    ByteString KulID;
};

// TESSAVO_EPOSTA, TESSAVO_KULLANICI, TESSAVO_PAROLA and TESSAVO_KULID where
// set, the defaults elsewhere.
TLoginSettings LoginSettingsFromEnvironment();

// & < > " ' as XML references.
ByteString XmlEscape(const ByteString& value);

// The ten template lines, each ending in CR LF.
ByteString RequestTemplate(const TLoginSettings& login);

// Every CR LF, lone CR and lone LF as one CR LF.
ByteString UniformLineBreaks(ByteString text);

// The pane's whole text, lines joined by CR LF: the pane's own bytes.
ByteString PaneBytes(const TMemo& pane);
void SetPaneBytes(TMemo& pane, ByteString bytes);

// Puts a reply into the pane: line breaks made uniform; an equal text leaves
// the pane alone, any other replaces it up to its first zero byte with the
// caret at the start and the view at the top. One counting pass decides,
// before the pane is touched; then the old text is released and the new one
// written in one pass (the reply's own memory where no line break grows).
// Both passes go through run (the window runs them off its thread); the
// pane is read-only meanwhile. True when the pane took a new text.
using TRunWork = std::function<void(const std::function<void()>& work)>;
bool ShowReply(TMemo& pane, ByteString reply, const TRunWork& run = {});
