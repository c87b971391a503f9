#pragma once
// The workspace panel's filter: a plain substring of a request's label
// ("group/name"), without regard to case. Turkish letters are handled as a
// Turkish reader expects and an English one too: I, İ, ı and i are one
// letter here, so "liste" finds "LİSTE", "LISTE" and "lıste". No Qt here.

#include <cstddef>
#include <string>
#include <vector>

#include "workspace/Workspace.h"

// UTF-8 text folded for matching (text that is not UTF-8 is read as
// ISO-8859-9): upper-case letters of Latin, Greek and Cyrillic become
// lower-case, the four kinds of i become 'i'; control characters are
// dropped.
std::string FoldForMatch(const std::string& text);

class TRequestFilter {
public:
    explicit TRequestFilter(const TWorkspaceListing& listing);

    // The requests whose label holds the query (blanks around it ignored),
    // as indexes into the listing's Requests in their order; every request
    // for an empty query.
    std::vector<size_t> Match(const std::string& query) const;

private:
    std::string FKeys;                // every folded label, one after another
    std::vector<size_t> FStarts;      // where each begins in FKeys; one more at the end
};
