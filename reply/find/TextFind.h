#pragma once
// Find in a pane's bytes: case-insensitive by default, Turkish-aware (i, I,
// İ and ı all match each other; Ç/ç, Ğ/ğ, Ö/ö, Ş/ş, Ü/ü and the other
// letters pair up), or exact. No Qt here.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TFindMatch {
    uint64_t Offset;  // kNoMatch when none
    uint64_t Length;  // in bytes; in UTF-8 "i" may match the two bytes of "İ"
    bool Found() const { return Offset != UINT64_MAX; }
};

constexpr uint64_t kNoMatch = UINT64_MAX;

class TTextFinder {
public:
    // The needle in the text's own encoding: ISO-8859-9 bytes, or UTF-8.
    TTextFinder(const std::string& needle, bool utf8, bool exactCase);

    bool Empty() const { return Syms.empty(); }

    // The first match starting at or after `from`.
    TFindMatch Next(const char* data, size_t size, uint64_t from) const;
    // The last match starting before `before`.
    TFindMatch Previous(const char* data, size_t size, uint64_t before) const;
    // The matches met stepping with Next from the start, each after the end
    // of the one before. Large texts are counted on two threads. A cancel
    // set meanwhile ends the count within a few milliseconds (its result is
    // then of no use).
    uint64_t Count(const char* data, size_t size, const std::atomic<bool>* cancel = nullptr) const;

private:
    // One character of the needle and the byte forms it matches (at most
    // four, each one or two bytes, none a prefix of another).
    struct TSym {
        uint8_t N = 0;
        uint8_t Len[4] = {};
        uint8_t B0[4] = {};
        uint8_t B1[4] = {};
    };
    // Bytes that may stand at one place of a match: up to four, or any.
    struct TByteSet {
        bool Any = true;
        uint8_t B[4] = {};
    };

    std::vector<TSym> Syms;
    size_t MinLength = 0;
    size_t MaxLength = 0;  // the longest bytes a match can take
    TByteSet First, Second;  // at the match's first and second byte

    // Count splits texts of this size and above over two threads.
    static constexpr size_t kSplitBytes = 1u << 20;
    static constexpr size_t kChainProbe = 4096;
    // Count looks for a cancel after each piece of this size.
    static constexpr uint64_t kPieceBytes = 1u << 20;

    uint64_t CountFrom(const char* data, size_t size, uint64_t at, uint64_t below, uint64_t& lastEnd,
                       std::vector<uint64_t>* starts, const std::atomic<bool>* cancel) const;
    void AddForm(TSym& s, const char* bytes, uint8_t len);
    void MakeAnchors();
    // Length of a match at p, 0 if none.
    size_t MatchAt(const unsigned char* p, const unsigned char* end) const;
    const unsigned char* ScanForward(const unsigned char* p, const unsigned char* last,
                                     const unsigned char* end) const;
    const unsigned char* ScanBackward(const unsigned char* first, const unsigned char* p,
                                      const unsigned char* end) const;
};
