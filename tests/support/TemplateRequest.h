#pragma once
// The request pane's text at start with the default login values: ten lines,
// each ending CR LF.

#include <string>

inline const std::string kTemplateRequest =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>\r\n"
    "<Tessavo>\r\n"
    "  <Oturum>\r\n"
    "    <Eposta>kullanici@tessavo.example</Eposta>\r\n"
    "    <Kullanici>kullaniciadi</Kullanici>\r\n"
    "    <Parola>tuvek</Parola>\r\n"
    "    <KulID></KulID>\r\n"
    "  </Oturum>\r\n"
    "  <Islem>KullaniciListe</Islem>\r\n"
    "</Tessavo>\r\n";
