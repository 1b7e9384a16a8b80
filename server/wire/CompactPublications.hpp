// The publications for browsers that asked for the compact wire
// (docs/wire-format.md#compact). A block's text is split around its last
// number (for the library's texts, the value): what stands around it goes
// once into a table under a small key ({"type":"keys",...}), and each frame
// carries only the keys whose number changed with their numbers
// ({"type":"values",...}). The page puts the text back together: the
// library's text, number for number.
//
// One encoder serves every compact browser: "changed" is measured against
// the last frame taken (take()), and a browser that joins gets the whole
// table and every newest number (keyframe()). Bounded: at most kMaxKeys
// entries, texts of at most kMaxFrameBytes, kMaxTableBytes in all; a text that does not fit, or has
// no number at its end, is left to the caller (sent whole). Block thread
// (the fan-out's); the texts it returns are independent of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vxdemo {
namespace wire {

class CompactPublications {
public:
    static constexpr std::size_t kMaxKeys = 65536;
    static constexpr std::size_t kMaxFrameBytes = 4096;
    static constexpr std::size_t kMaxTableBytes = 16u << 20;

    /// Notes a publication. False: the text does not fit the table (send it
    /// as a "publish" message).
    bool add(const std::string& channel, const std::string& text);
    /// The keys added since the last take() and the numbers that changed
    /// since then, in the order of their newest change (a block whose text
    /// took another key ends on its newest number), as messages (none when
    /// nothing changed).
    std::vector<std::string> take();
    /// The whole table and every key's newest number.
    std::vector<std::string> keyframe() const;
    /// Forgets every number (the table stays): the next publication of each
    /// key goes out whatever its number. For a first browser, when the
    /// numbers may be old (nobody took them for a while).
    void forgetNumbers();
    /// Whether add() noted anything take() has not given yet.
    bool pending() const { return !fChanged.empty(); }

    /// Splits `text` into what stands before its last number, the number
    /// and what follows it (only closing brackets and blanks). False when
    /// the text has no such number.
    static bool split(const std::string& text, std::size_t& begin, std::size_t& end);

private:
    struct Entry {
        std::string channel, head, tail;
        std::string number;  // newest
        std::uint64_t changedAt = 0;  // the add() that last changed it; 0: unchanged since take()
    };
    std::string keysMessage(std::size_t from) const;
    std::string valuesMessage(const std::vector<std::uint32_t>& keys) const;

    std::vector<Entry> fEntries;
    std::unordered_map<std::string, std::uint32_t> fIndex;  // channel \n head \n tail -> key
    std::size_t fAnnounced = 0;  // entries the browsers know
    std::vector<std::uint32_t> fChanged;  // changed since take() (ordered by changedAt there)
    std::uint64_t fAdds = 0;
    std::size_t fTableBytes = 0;  // of the table's texts, counted twice (entry and index)
};

}  // namespace wire
}  // namespace vxdemo
