// Takes the C++ out of a guide written in Markdown, so that the build compiles what the guide
// shows. A block fenced as ```cpp NAME.cpp is a whole program and becomes the file NAME.cpp; the
// other ```cpp blocks are snippets of one program, read in order: their #include lines go to
// the top of SNIPPETS.cpp and the rest, one block after another, into the body of one function.
// #line directives point the compiler's messages at the guide's own lines.
//   extract_guide GUIDE.md OUT_DIR SNIPPETS.cpp
// A file is written only when its text changes; a guide without snippets or without a program
// is refused, as is a fence left open.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

void writeIfChanged(const std::string& path, const std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream before;
    before << in.rdbuf();
    if (in && before.str() == text) return;
    std::ofstream(path, std::ios::binary) << text;
}

std::string lineMark(int line, const std::string& guide) {
    return "#line " + std::to_string(line) + " \"" + guide + "\"\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: extract_guide GUIDE.md OUT_DIR SNIPPETS.cpp\n";
        return 2;
    }
    const std::string guide = argv[1], outDir = argv[2], snippetsName = argv[3];
    std::ifstream in(guide);
    if (!in) {
        std::cerr << "extract_guide: cannot read " << guide << "\n";
        return 1;
    }
    std::set<std::string> includes;
    std::string includeText, body;
    std::vector<std::pair<std::string, std::string>> programs; // name, text
    std::string line, fenceName;
    bool inBlock = false, isProgram = false;
    int number = 0, opened = 0, snippets = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!inBlock) {
            if (!line.starts_with("```cpp")) continue;
            inBlock = true;
            opened = number;
            std::istringstream words(line.substr(6));
            fenceName.clear();
            words >> fenceName;
            isProgram = !fenceName.empty();
            if (isProgram)
                programs.emplace_back(fenceName, lineMark(number + 1, guide));
            else
                body += lineMark(number + 1, guide), ++snippets;
            continue;
        }
        if (line.starts_with("```")) {
            inBlock = false;
            continue;
        }
        if (isProgram) {
            programs.back().second += line + "\n";
        } else if (line.starts_with("#include")) {
            if (includes.insert(line).second) includeText += lineMark(number, guide) + line + "\n";
            body += "\n"; // keeps the lines after it where they are
        } else {
            body += "    " + line + "\n";
        }
    }
    if (inBlock) {
        std::cerr << guide << ":" << opened << ": a ```cpp block is never closed\n";
        return 1;
    }
    if (snippets == 0 || programs.empty()) {
        std::cerr << guide << ": no snippets, or no whole program (```cpp NAME.cpp)\n";
        return 1;
    }
    writeIfChanged(outDir + "/" + snippetsName,
                   "// Made by extract_guide from " + guide + ": compiled, never run.\n" +
                       includeText + "\nvoid guideSnippets();\nvoid guideSnippets() {\n" + body +
                       "}\n");
    for (const auto& [name, text] : programs)
        writeIfChanged(outDir + "/" + name, text);
    return 0;
}
