#pragma once
// The request the request pane holds at start: the template, with the login
// values of the settings.

#include "platform/streams/SysUtils.h"

// Login values of the template, as ISO-8859-9 bytes.
struct TLoginSettings {
    ByteString Eposta = "kullanici@tessavo.example";
    ByteString Kullanici = "kullaniciadi";
    ByteString Parola = "tuvek";
    ByteString KulID;
};

// TESSAVO_EPOSTA, TESSAVO_KULLANICI, TESSAVO_PAROLA and TESSAVO_KULID where
// set, the defaults elsewhere. A value is read as UTF-8 and written in
// ISO-8859-9, '?' standing for what that lacks (and for bytes that are not
// UTF-8), a line break as CR LF.
TLoginSettings LoginSettingsFromEnvironment();

// The ten template lines, each ending in CR LF, the values XML-escaped.
ByteString RequestTemplate(const TLoginSettings& login);
