// Streaming JSON writers: list replies can hold 100,000 words, so text is appended directly
// instead of building a JSON tree first.
#include <fmt/format.h>

#include "common/utf8.h"
#include "models/models.h"

namespace tovira::models {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// fmt::format_int renders the digits into its own buffer, so the number is appended without a
// temporary string.
void append_int(std::string& out, std::int64_t value) {
    const fmt::format_int text(value);
    out.append(text.data(), text.size());
}

// A JSON string: quotes, backslashes and control characters escaped, everything else verbatim.
// Bytes that are not UTF-8 become U+FFFD so that the reply is always valid JSON.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    std::size_t pos = 0;
    const std::size_t size = text.size();
    // Copies the pending run of unchanged bytes, text[run, pos), in one append; it is called
    // before each escape and once at the end.
    auto flush = [&] { out.append(text.data() + run, pos - run); };
    while (pos < size) {
        const auto b = static_cast<unsigned char>(text[pos]);
        // Printable ASCII other than quote and backslash only extends the run; nothing is written
        // yet.
        if (b >= 0x20 && b != '"' && b != '\\' && b < 0x80) {
            ++pos;
            continue;
        }
        if (b >= 0x80) {
            // A nonzero length means a sequence starting here is kept whole and joins the run;
            // zero means only this one byte is replaced, so two bad bytes in a row yield two
            // U+FFFD.
            const std::size_t length = utf8::sequence_length(text, pos);
            if (length != 0) {
                pos += length;
                continue;
            }
            flush();
            out += "\xEF\xBF\xBD";
            // Copying resumes just after the replaced byte.
            run = ++pos;
            continue;
        }
        flush();
        switch (b) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[b >> 4];
                out += kHex[b & 0xF];
        }
        // The escaped byte is skipped, so the next run starts after it.
        run = ++pos;
    }
    // Copies the tail; an empty text gives a bare pair of quotes.
    flush();
    out += '"';
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

}  // namespace

// Keys are written in the struct's field order, ids and counts as bare numbers and texts through
// append_string.
void write_word_json(std::string& out, const Word& word) {
    out += "{\"id\":";
    append_int(out, word.id);
    out += ",\"word\":";
    append_string(out, word.word);
    out += ",\"meaning\":";
    append_string(out, word.meaning);
    out += ",\"topic\":";
    append_string(out, word.topic);
    out += ",\"times_shown\":";
    append_int(out, word.times_shown);
    out += ",\"last_shown\":";
    // An absent last_shown becomes JSON null rather than an empty string.
    if (word.last_shown) {
        append_string(out, *word.last_shown);
    } else {
        out += "null";
    }
    out += ",\"created_at\":";
    append_string(out, word.created_at);
    out += '}';
}

void write_topic_json(std::string& out, const Topic& topic) {
    out += "{\"id\":";
    append_int(out, topic.id);
    out += ",\"topic\":";
    append_string(out, topic.topic);
    out += ",\"is_active\":";
    append_bool(out, topic.is_active);
    out += '}';
}

void write_settings_json(std::string& out, const Settings& settings) {
    out += "{\"id\":";
    append_int(out, settings.id);
    out += ",\"interval_minutes\":";
    append_int(out, settings.interval_minutes);
    out += ",\"is_active\":";
    append_bool(out, settings.is_active);
    out += '}';
}

namespace {

// A comma goes before every element but the first, so an empty span gives [] and a single element
// has no comma.
template <class T, class Write>
void write_list(std::string& out, std::span<const T> items, Write write) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ',';
        write(out, items[i]);
    }
    out += ']';
}

}  // namespace

void write_words_json(std::string& out, std::span<const Word> words) {
    // Most words are short: reserving a rough size up front avoids repeated regrowth.
    out.reserve(out.size() + words.size() * 160);
    write_list(out, words, write_word_json);
}

void write_topics_json(std::string& out, std::span<const Topic> topics) {
    write_list(out, topics, write_topic_json);
}

std::string word_json(const Word& word) {
    std::string out;
    write_word_json(out, word);
    return out;
}

std::string topic_json(const Topic& topic) {
    std::string out;
    write_topic_json(out, topic);
    return out;
}

std::string settings_json(const Settings& settings) {
    std::string out;
    write_settings_json(out, settings);
    return out;
}

// Starts from an empty string, so the reserve in write_words_json sizes the buffer for the whole
// array.
std::string words_json(std::span<const Word> words) {
    std::string out;
    write_words_json(out, words);
    return out;
}

std::string topics_json(std::span<const Topic> topics) {
    std::string out;
    write_topics_json(out, topics);
    return out;
}

}  // namespace tovira::models
