#include "expected_output.h"

#include <algorithm>

#include "test_support.h"

namespace test_support {

std::string consoleLine(std::string_view utf8) { return cp866(utf8) + "\r\n"; }

const std::string bannerLines = std::string(19, ' ') + consoleLine("Словотасовалка") +
                                consoleLine("Перемешивание букв в словах, версия 1.0");
const std::string closingLines =
    "\r\n" + consoleLine("Спасибо что пользуетесь ПО от Vormalt-software. Жду ваших отзывов. Пишите! "
                         "slovotasovalka@example.org");

std::string loadedLine(const std::string& source) {
    return cp866("Файл ") + source + cp866(" загружен. Идет кодировка...") + "\r\n";
}
std::string successLines(const std::string& destination) {
    return "\r\n" + cp866("Кодировка успешно завершена. Новый вариант текста помещен в файл ") + destination + "\r\n";
}
std::string sourceOpenFailure(const std::string& source) {
    return cp866("Ошибка открытия файла. Файл ") + source + cp866(" не существует.") + "\r\n";
}
std::string destinationOpenFailure(const std::string& destination) {
    return cp866("Невозможно открыть файл ") + destination + cp866(" для записи") + "\r\n";
}
std::string writeFailure(const std::string& destination) {
    return cp866("Ошибка записи в файл ") + destination + "\r\n";
}

bool isLetter(char byte) { return static_cast<unsigned char>(byte) >= 192; }

testing::AssertionResult scramblesBeginningOf(std::string_view result, std::string_view text) {
    if (result.size() > text.size())
        return testing::AssertionFailure() << result.size() << " bytes from a text of " << text.size();
    const std::size_t end = result.size();
    for (std::size_t i = 0; i < end;) {
        if (!isLetter(text[i])) {
            if (result[i] != text[i]) return testing::AssertionFailure() << "separator at " << i << " changed";
            ++i;
            continue;
        }
        std::size_t wordEnd = i;
        while (wordEnd < text.size() && isLetter(text[wordEnd])) ++wordEnd;
        for (std::size_t p = i; p < std::min(wordEnd, end); ++p) {
            const bool fixed = p == i || p + 2 >= wordEnd;
            if (fixed && result[p] != text[p])
                return testing::AssertionFailure() << "letter at " << p << " moved (word at " << i << ")";
        }
        const std::size_t middle = i + 1;
        if (wordEnd >= middle + 2 && end > middle) {
            const std::size_t middleEnd = wordEnd - 2;
            std::string original(text.substr(middle, middleEnd - middle));
            std::string got(result.substr(middle, std::min(middleEnd, end) - middle));
            std::sort(original.begin(), original.end());
            std::sort(got.begin(), got.end());
            if (!std::includes(original.begin(), original.end(), got.begin(), got.end()))
                return testing::AssertionFailure() << "word at " << i << " is not a rearrangement";
        }
        i = wordEnd;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult scrambles(std::string_view result, std::string_view text) {
    if (result.size() != text.size())
        return testing::AssertionFailure() << result.size() << " bytes from a text of " << text.size();
    return scramblesBeginningOf(result, text);
}

}  // namespace test_support
