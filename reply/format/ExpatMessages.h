#pragma once
// The XML parser's messages as the program's own: each of expat's texts is
// a format whose English is expat's, so the tools print expat's words as
// they are and the window finds its words in the catalogue, as for every
// other format. Shared by the formatted view and the reply tree.

#include <expat.h>

#include <vector>

#include "platform/streams/Message.h"

// expat's message for an error code (empty for XML_ERROR_NONE and for a
// code this expat does not know).
inline TMessage ExpatMessage(XML_Error code) {
    const XML_LChar* english = XML_ErrorString(code);
    return english != nullptr ? TMessage(TFormat{english}) : TMessage();
}

// Every message this expat can give, by its code from XML_ERROR_NO_MEMORY on.
inline std::vector<TFormat> ExpatFormats() {
    std::vector<TFormat> out;
    // Codes run on from 1 without gaps; a few past the last known are tried
    // in case a newer expat adds some.
    for (int code = 1, missing = 0; missing < 8; ++code) {
        const XML_LChar* english = XML_ErrorString(static_cast<XML_Error>(code));
        if (english == nullptr) {
            ++missing;
            continue;
        }
        missing = 0;
        out.push_back(TFormat{english});
    }
    return out;
}
