#include "pick_tree.h"

#include <array>

namespace pick_tree {

namespace {

constexpr std::size_t lineWords = 64 / sizeof(std::uint64_t);

std::size_t nodesOver(std::size_t children, std::size_t fanout) { return (children + fanout - 1) / fanout; }

// Every child is full but the last, so lane j of a node holds j children's
// worth of letters, or no child where the letters have run out.
template <class Lane, int fanout>
void fillLevel(Lane* lanes, std::size_t nodes, std::uint64_t childLetters, std::size_t count, Lane noChild) {
    for (std::size_t child = 0; child < nodes * fanout; ++child)
        lanes[child] = child * childLetters < count ? static_cast<Lane>(child % fanout * childLetters) : noChild;
}

}  // namespace

Tree build(std::size_t count, std::vector<std::uint64_t>& memory) {
    Tree tree{};
    const std::size_t words = (count + wordBits - 1) / wordBits;
    const std::size_t narrowNodes[2] = {nodesOver(words, narrowFanout),
                                        nodesOver(nodesOver(words, narrowFanout), narrowFanout)};
    std::size_t wideNodes[maxWideDepth];
    for (std::size_t children = narrowNodes[1]; children > 1; children = wideNodes[tree.wideDepth++])
        wideNodes[tree.wideDepth] = nodesOver(children, wideFanout);

    // Each node is one line; one more line leaves room to start on one.
    std::size_t lines = nodesOver(words, lineWords) + narrowNodes[0] + narrowNodes[1] + 1;
    for (int level = 0; level < tree.wideDepth; ++level) lines += wideNodes[level];
    memory.resize(lines * lineWords);
    const auto address = reinterpret_cast<std::uintptr_t>(memory.data());
    std::uint64_t* next = memory.data() + (lineWords - address / sizeof(std::uint64_t) % lineWords) % lineWords;
    const auto take = [&next](std::size_t nodes) {
        std::uint64_t* start = next;
        next += nodes * lineWords;
        return start;
    };

    tree.present = take(nodesOver(words, lineWords));
    for (std::size_t w = 0; w < words; ++w) tree.present[w] = ~std::uint64_t{0};
    if (count % wordBits != 0) tree.present[words - 1] = (std::uint64_t{1} << (count % wordBits)) - 1;

    std::uint64_t childLetters = wordBits;
    for (int level = 0; level < 2; ++level) {
        tree.narrow[level] = reinterpret_cast<std::uint16_t*>(take(narrowNodes[level]));
        fillLevel<std::uint16_t, narrowFanout>(tree.narrow[level], narrowNodes[level], childLetters, count,
                                               noNarrowChild);
        childLetters *= narrowFanout;
    }
    for (int level = 0; level < tree.wideDepth; ++level) {
        tree.wide[level] = reinterpret_cast<std::uint32_t*>(take(wideNodes[level]));
        fillLevel<std::uint32_t, wideFanout>(tree.wide[level], wideNodes[level], childLetters, count, noWideChild);
        childLetters *= wideFanout;
    }
    return tree;
}

namespace {

// Where the i-th set bit (from 0) of a byte is, for every byte and i.
constexpr auto bitInByte = [] {
    std::array<std::uint8_t, 256 * 8> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned rank = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            if ((byte >> bit & 1) != 0) table[rank++ * 256 + byte] = static_cast<std::uint8_t>(bit);
    }
    return table;
}();

// The position of the rank-th set bit (from 0) of a word that has more than
// rank set bits. Counting bits byte by byte in the word itself keeps it free
// of branches, which would mispredict on every other pick, and of the BMI2
// deposit instruction, which some processors run slowly.
unsigned selectBit(std::uint64_t bits, unsigned rank) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::uint64_t sums = bits - ((bits >> 1) & 0x5555555555555555u);
    sums = (sums & 0x3333333333333333u) + ((sums >> 2) & 0x3333333333333333u);
    // Byte i: the set bits in bytes 0 to i.
    sums = ((sums + (sums >> 4)) & 0x0F0F0F0F0F0F0F0Fu) * ones;
    // The high bit of byte i is set where those are at most rank (all below 128).
    const std::uint64_t ranks = rank * ones;
    const std::uint64_t atMost = ((((ranks | highs) - (sums & ~highs)) ^ sums ^ ranks) & highs);
    const unsigned byteOffset = static_cast<unsigned>(((atMost >> 7) * ones) >> 56) * 8;
    const unsigned rankInByte = rank - static_cast<unsigned>(((sums << 8) >> byteOffset) & 0xFF);
    return byteOffset + bitInByte[rankInByte * 256 + ((bits >> byteOffset) & 0xFF)];
}

// One step down: the child of `node` that holds the letter of `rank`, which
// becomes the rank within that child; the letter leaves the node.
template <class Lane, int fanout>
std::size_t stepDown(Lane* levelNodes, std::size_t node, std::uint32_t& rank) {
    Lane* lanes = levelNodes + node * fanout;
    unsigned before = 0;  // children whose letters start at or before the rank
    for (int j = 0; j < fanout; ++j) before += lanes[j] <= rank;
    const unsigned child = before - 1;
    const std::uint32_t skipped = lanes[child];
    for (int j = 0; j < fanout; ++j) lanes[j] = static_cast<Lane>(lanes[j] - (lanes[j] > rank));
    rank -= skipped;
    return node * fanout + child;
}

}  // namespace

void pick(const unsigned char* letters, const std::uint32_t* ranks, std::size_t count, unsigned char* out, Tree& tree) {
    for (std::size_t pick = 0; pick < count; ++pick) {
        std::uint32_t rank = ranks[pick];
        std::size_t node = 0;
        for (int level = tree.wideDepth - 1; level >= 0; --level)
            node = stepDown<std::uint32_t, wideFanout>(tree.wide[level], node, rank);
        node = stepDown<std::uint16_t, narrowFanout>(tree.narrow[1], node, rank);
        node = stepDown<std::uint16_t, narrowFanout>(tree.narrow[0], node, rank);
        const unsigned bit = selectBit(tree.present[node], rank);
        tree.present[node] &= ~(std::uint64_t{1} << bit);
        out[pick] = letters[node * wordBits + bit];
    }
}

}  // namespace pick_tree
