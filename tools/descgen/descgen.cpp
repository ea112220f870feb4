// descgen: turns the script descriptor sources (resources/descriptors/*.desc) into the binary
// SCRIPT_DESCRIPTOR resources the script objects read, written as one C++ source of byte arrays
// with a lookup by resource number.
//
//   descgen OUTPUT.cpp INPUT.desc...
//
// Source lines (blank lines and lines starting with "#" are skipped; '_' in a four-character code
// stands for a blank):
//   resource NUMBER CLASS DATE          first: resource number, class code, CCYYMMDD
//   classname NAME                      the text of the class-name entry (key 1)
//   entry CODE NAME NAME...             a vocabulary entry with its own key and variants
//   property NAME[|VARIANT...] CODE TYPE ro|rw
//   method NAME[|VARIANT...] CODE RESULT [PARAM[|VARIANT...]:TYPE ...]
// A name whose first variant is the first variant of an "entry" line uses that entry; every
// other name gets an entry of its own, keyed 0xFFFF0001 upward in order of appearance. Entries
// are written in descending key order, so the class-name entry comes last.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    uint32_t key;
    std::vector<std::string> variants;
};

struct Param {
    uint32_t key;
    uint32_t type;
};

struct Method {
    uint32_t key, id, result;
    std::vector<Param> params;
};

struct Property {
    uint32_t key, id, type, flags;
};

struct Descriptor {
    long number = 0;
    uint32_t classCode = 0;
    std::string date;
    std::vector<Entry> entries;
    std::vector<Property> properties;
    std::vector<Method> methods;
    uint32_t nextKey = 0xFFFF0001u;
};

[[noreturn]] void Die(const std::string& where, const std::string& why)
{
    std::cerr << "descgen: " << where << ": " << why << '\n';
    std::exit(1);
}

uint32_t Code(const std::string& text, const std::string& where)
{
    if (text.size() != 4)
        Die(where, "a code needs four characters: " + text);
    uint32_t code = 0;
    for (char c : text)
        code = (code << 8) | static_cast<unsigned char>(c == '_' ? ' ' : c);
    return code;
}

uint32_t Number(const std::string& text, const std::string& where)
{
    try {
        size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 0);
        if (used != text.size())
            throw std::invalid_argument(text);
        return static_cast<uint32_t>(value);
    } catch (const std::exception&) {
        Die(where, "not a number: " + text);
    }
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// The key of a written name: the explicit entry it names, else a new entry.
uint32_t KeyFor(Descriptor& d, const std::string& written)
{
    const std::vector<std::string> variants = Split(written, '|');
    for (const Entry& e : d.entries)
        if (e.key != 1 && (e.key & 0xFFFF0000u) != 0xFFFF0000u && e.variants.front() == variants.front())
            return e.key;
    d.entries.push_back(Entry{d.nextKey, variants});
    return d.nextKey++;
}

Descriptor Parse(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        Die(path, "cannot read");
    Descriptor d;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty() || w[0][0] == '#')
            continue;
        if (w[0] == "resource" && w.size() == 4) {
            d.number = Number(w[1], where);
            d.classCode = Code(w[2], where);
            d.date = w[3];
            if (d.date.size() != 8)
                Die(where, "the date needs 8 digits");
        } else if (w[0] == "classname" && w.size() == 2) {
            d.entries.push_back(Entry{1, {w[1]}});
        } else if (w[0] == "entry" && w.size() >= 3) {
            d.entries.push_back(Entry{Code(w[1], where), std::vector<std::string>(w.begin() + 2, w.end())});
        } else if (w[0] == "property" && w.size() == 5) {
            if (w[4] != "ro" && w[4] != "rw")
                Die(where, "ro or rw expected");
            const uint32_t key = KeyFor(d, w[1]);
            d.properties.push_back(Property{key, Code(w[2], where), Number(w[3], where), w[4] == "ro" ? 1u : 0u});
        } else if (w[0] == "method" && w.size() >= 4) {
            Method m{KeyFor(d, w[1]), Code(w[2], where), Number(w[3], where), {}};
            for (size_t i = 4; i < w.size(); ++i) {
                const size_t colon = w[i].rfind(':');
                if (colon == std::string::npos)
                    Die(where, "parameter without type: " + w[i]);
                m.params.push_back(Param{KeyFor(d, w[i].substr(0, colon)), Number(w[i].substr(colon + 1), where)});
            }
            d.methods.push_back(m);
        } else {
            Die(where, "unknown line: " + line);
        }
    }
    if (d.number == 0 || d.classCode == 0)
        Die(path, "no resource line");
    return d;
}

class Writer {
public:
    void Word(uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            fBytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    void Patch(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            fBytes[at + static_cast<size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
    void Align()
    {
        while (fBytes.size() % 4)
            fBytes.push_back(0);
    }
    size_t Size() const { return fBytes.size(); }
    std::vector<unsigned char> fBytes;
};

std::vector<unsigned char> Build(Descriptor& d)
{
    // The pool: every variant's text, back to back.
    std::string pool;
    std::map<std::string, uint32_t> offsets;
    for (const Entry& e : d.entries)
        for (const std::string& v : e.variants)
            if (!offsets.count(v)) {
                offsets[v] = static_cast<uint32_t>(pool.size());
                pool += v;
            }
    std::vector<Entry> sorted = d.entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.key > b.key; });

    Writer w;
    for (char c : d.date)
        w.fBytes.push_back(static_cast<unsigned char>(c));
    w.Word(0x49494949u);
    w.Word(52);
    w.Word(d.classCode);
    for (int i = 0; i < 8; ++i)
        w.Word(0);
    w.Word(4);
    const size_t directory = w.Size();
    for (uint32_t id = 1; id <= 4; ++id) {
        w.Word(id);
        w.Word(0);
    }
    uint32_t token = 1;
    // Table 1: vocabulary, one form per entry.
    w.Patch(directory + 4, static_cast<uint32_t>(w.Size()));
    w.Word(static_cast<uint32_t>(sorted.size()));
    for (const Entry& e : sorted) {
        w.Word(static_cast<uint32_t>(4 + 3 * e.variants.size()));
        w.Word(e.key);
        w.Word(1);
        w.Word(static_cast<uint32_t>(e.variants.size()));
        for (const std::string& v : e.variants) {
            w.Word(token++);
            w.Word(offsets[v]);
            w.Word(static_cast<uint32_t>(v.size()));
        }
    }
    // Table 2: properties.
    w.Patch(directory + 12, static_cast<uint32_t>(w.Size()));
    w.Word(static_cast<uint32_t>(d.properties.size()));
    w.Word(5);
    for (const Property& p : d.properties) {
        w.Word(p.key);
        w.Word(p.id);
        w.Word(p.type);
        w.Word(p.flags);
        w.Word(0);
    }
    // Table 3: methods.
    w.Patch(directory + 20, static_cast<uint32_t>(w.Size()));
    w.Word(static_cast<uint32_t>(d.methods.size()));
    for (const Method& m : d.methods) {
        w.Word(static_cast<uint32_t>(8 + 4 * m.params.size()));
        w.Word(m.key);
        w.Word(m.id);
        w.Word(m.result);
        w.Word(0);
        w.Word(0);
        w.Word(static_cast<uint32_t>(m.params.size()));
        w.Word(4);
        for (const Param& p : m.params) {
            w.Word(p.key);
            w.Word(p.type);
            w.Word(0);
            w.Word(0);
        }
    }
    // Table 4: the string pool.
    w.Patch(directory + 28, static_cast<uint32_t>(w.Size()));
    w.Word(static_cast<uint32_t>(pool.size()));
    for (char c : pool)
        w.fBytes.push_back(static_cast<unsigned char>(c));
    w.Align();
    return w.fBytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: descgen OUTPUT.cpp INPUT.desc...\n";
        return 2;
    }
    std::ostringstream out;
    out << "// Generated by descgen from resources/descriptors; do not edit.\n"
        << "#include \"script/scriptdesc.h\"\n\nnamespace {\n";
    std::vector<long> numbers;
    for (int i = 2; i < argc; ++i) {
        Descriptor d = Parse(argv[i]);
        const std::vector<unsigned char> bytes = Build(d);
        out << "alignas(4) const unsigned char kDescriptor" << d.number << "[] = {";
        for (size_t k = 0; k < bytes.size(); ++k)
            out << (k % 16 ? " " : "\n    ") << static_cast<unsigned>(bytes[k]) << ',';
        out << "\n};\n";
        numbers.push_back(d.number);
    }
    out << "} // namespace\n\nconst unsigned char* FindScriptDescriptorResource(long number, size_t& size)\n{\n"
        << "    switch (number) {\n";
    for (long n : numbers)
        out << "    case " << n << ": size = sizeof kDescriptor" << n << "; return kDescriptor" << n << ";\n";
    out << "    default: size = 0; return nullptr;\n    }\n}\n";
    const std::string text = out.str();
    std::ofstream file(argv[1]);
    file << out.str();
    if (!file)
        Die(argv[1], "cannot write");
    return 0;
}
