// The driver's little script language: one command a line, words separated
// by blanks, values in double quotes with C-like escapes, so that texts with
// line feeds and double blanks can be written and printed exactly.
#pragma once
#include <string>
#include <vector>

struct ScriptLine {
    int number = 0;          // line number in the script, for messages
    std::string command;     // first word
    std::string rest;        // everything after the first word and its blanks, verbatim
    std::vector<std::string> words;                               // bare words after the command
    std::vector<std::pair<std::string, std::string>> settings;    // key=value words, unescaped
};

// Splits one line; returns false with a reason for unbalanced quotes or bad escapes.
bool ParseScriptLine(const std::string& text, int number, ScriptLine* line, std::string* why);

// Undoes \n \r \t \\ \" \xHH; false on an unknown or cut escape.
bool Unescape(const std::string& text, std::string* out);

// The text in double quotes, with every byte that would break a line or is
// not printable ASCII escaped, so that one observation is one output line.
std::string Quote(const std::string& text);
