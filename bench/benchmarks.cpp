// Usage: benchmarks [Google Benchmark flags] [CP1251_TEXT]
// Without a text, encodeFile runs on a generated one.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "scramble/encoder.h"
#include "scramble/mt_kernel.h"
#include "scramble/pick_tree.h"
#include "scramble/random_source.h"
#include "scramble/shuffle.h"
#include "streams/text_stream.h"

namespace {

constexpr std::size_t millionLetters = 1'000'000;

// One iteration is one regeneration, the work of one draw.
void regenerate(benchmark::State& state, const mt19937::Kernel* kernel) {
    if (!kernel->supported()) {
        state.SkipWithError("this processor cannot run it");
        return;
    }
    alignas(64) std::uint32_t block[mt19937::blockSize];
    mt19937::seedBlock(block, 5489u);
    for (auto _ : state) {
        kernel->regenerate(block);
        benchmark::ClobberMemory();
    }
    state.SetLabel(kernel == &mt19937::bestKernel() ? "chosen" : "");
}

// A whole draw as the shuffle makes it: clock, regeneration, tempering; on
// this thread alone, or with the regenerations made ahead by the worker from
// the first draw on.
void draw(benchmark::State& state, AheadPlan plan) {
    RandomSource random(platform::millisecondTick, mt19937::bestKernel().regenerate, plan);
    for (auto _ : state) {
        reseedFromClock(random);
        benchmark::DoNotOptimize(randomBelow(random, 1000));
    }
}

// Every word of the text shuffled as the encoder shuffles it, and nothing
// else: the processor time of this thread per draw, the clock readings
// included. With the worker, that is the main thread's share of the draws.
void shuffleTextWords(benchmark::State& state, const std::string* source, AheadPlan plan) {
    std::ifstream file(*source, std::ios::binary);
    std::vector<unsigned char> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::pair<std::size_t, std::size_t>> words;  // where, and how many letters
    double draws = 0;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] >= 192) continue;
        if (at - start > 2) {
            words.emplace_back(start, at - start);
            draws += static_cast<double>(at - start - 2);
        }
        start = at + 1;
    }
    RandomSource random(platform::millisecondTick, mt19937::bestKernel().regenerate, plan);
    WordShuffler shuffler(random);
    for (auto _ : state) {
        for (const auto& [at, letters] : words) shuffleWord(text.data() + at, letters, shuffler);
        benchmark::ClobberMemory();
    }
    // Per second of this thread's processor time.
    state.counters["draws"] =
        benchmark::Counter(draws * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void shuffleMillionLetterWord(benchmark::State& state) {
    std::vector<unsigned char> word(millionLetters);
    for (std::size_t i = 0; i < word.size(); ++i) word[i] = static_cast<unsigned char>(192 + i % 64);
    RandomSource random = programRandomSource(platform::millisecondTick, platform::otherProcessors);
    WordShuffler shuffler(random);
    for (auto _ : state) {
        shuffleWord(word.data(), word.size(), shuffler);
        benchmark::ClobberMemory();
    }
    state.counters["draws"] = static_cast<double>(millionLetters - 2);
}

// The draws that the word above costs, without the word.
void drawsOfMillionLetterWord(benchmark::State& state) {
    RandomSource random = programRandomSource(platform::millisecondTick, platform::otherProcessors);
    for (auto _ : state) {
        for (std::size_t left = millionLetters - 3; left + 1 != 0; --left) {
            reseedFromClock(random);
            benchmark::DoNotOptimize(randomBelow(random, static_cast<std::int32_t>(left)));
        }
    }
    state.counters["draws"] = static_cast<double>(millionLetters - 2);
}

// The picks of the word above alone, on the ranks its draws give.
void picksOfMillionLetterWord(benchmark::State& state) {
    const std::size_t count = millionLetters - 3;
    std::vector<unsigned char> letters(count), out(count);
    for (std::size_t i = 0; i < count; ++i) letters[i] = static_cast<unsigned char>(192 + i % 64);
    std::vector<std::uint32_t> ranks(count);
    RandomSource random = programRandomSource(platform::millisecondTick, platform::otherProcessors);
    for (std::size_t i = 0; i < count; ++i) {
        reseedFromClock(random);
        ranks[i] = static_cast<std::uint32_t>(randomBelow(random, static_cast<std::int32_t>(count - i)));
    }
    std::vector<std::uint64_t> memory;
    for (auto _ : state) {
        pick_tree::Tree tree = pick_tree::build(count, memory);
        pick_tree::pick(letters.data(), ranks.data(), count, out.data(), tree);
        benchmark::ClobberMemory();
    }
}

// encodeFile announces itself on standard output; the messages go to
// /dev/null so that they do not break up the table.
class QuietConsole {
public:
    QuietConsole() {
        std::cout.flush();
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietConsole() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    int saved_ = ::dup(STDOUT_FILENO);
};

void encode(benchmark::State& state, const std::string& source, const std::string& destination) {
    const auto bytes = static_cast<double>(std::filesystem::file_size(source));
    RandomSource random = programRandomSource(platform::millisecondTick, platform::otherProcessors);
    for (auto _ : state) {
        QuietConsole quiet;
        if (encodeFile(source, destination, WordShuffler(random)) != ModeOutcome::done) {
            state.SkipWithError("encodeFile failed");
            break;
        }
    }
    state.counters["MB"] =
        benchmark::Counter(bytes * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Words of CP1251 letters with Russian-like lengths, spaces, punctuation and
// line ends; the same text on every run.
std::string generatedText(std::size_t size) {
    std::mt19937 random(1);
    std::discrete_distribution<int> length({0, 12, 10, 10, 9, 9, 9, 8, 7, 6, 5, 4, 3, 2, 2, 1});
    std::string text;
    text.reserve(size + 32);
    while (text.size() < size) {
        const int letters = length(random);
        for (int i = 0; i < letters; ++i) text += static_cast<char>(224 + random() % 32);
        const auto pick = random() % 16;
        text += pick == 0 ? ", " : pick == 1 ? ".\r\n" : " ";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    platform::startProcess(TextForm::codePages);
    startStreams(TextForm::codePages);
    benchmark::Initialize(&argc, argv);
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::cerr << "usage: " << argv[0] << " [benchmark flags] [CP1251_TEXT]\n";
        return 2;
    }
    const auto scratch = std::filesystem::temp_directory_path() / ("slovo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::string source = argc == 2 ? argv[1] : (scratch / "generated.txt").string();
    if (argc != 2) std::ofstream(source, std::ios::binary) << generatedText(16u << 20);
    const std::string destination = (scratch / "scrambled.txt").string();

    for (const mt19937::Kernel& kernel : mt19937::allKernels())
        benchmark::RegisterBenchmark((std::string("regenerate/") + kernel.name).c_str(), regenerate, &kernel);
    // The worker's processor time is not the benchmark's thread's: wall time it is.
    benchmark::RegisterBenchmark("draw/in_turn", draw, noWorker)->UseRealTime();
    benchmark::RegisterBenchmark("draw/with_worker", draw, AheadPlan{0, ahead_worker::start})->UseRealTime();
    benchmark::RegisterBenchmark("shuffleWord/text/in_turn", shuffleTextWords, &source, noWorker)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("shuffleWord/text/with_worker", shuffleTextWords, &source,
                                 AheadPlan{0, ahead_worker::start})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("encodeFile", encode, source, destination)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("shuffleWord/million_letters", shuffleMillionLetterWord)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("draws/million_letters", drawsOfMillionLetterWord)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("picks/million_letters", picksOfMillionLetterWord)->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(scratch);
    return 0;
}
