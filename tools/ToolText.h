// Text helpers of the scripted tools: script steps, words, files, escapes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ToolStep {
  int lineNumber = 0;
  std::string keyword;
  std::vector<std::string> words;  // after the keyword
  std::string rest;                // the text after the keyword, as written
};

inline std::vector<std::string> toolSplit(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

inline bool toolReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream all;
  all << in.rdbuf();
  out = all.str();
  return true;
}

// One script line as a step; false for a blank or comment ('#') line.
inline bool toolParseStep(std::string line, int number, ToolStep& step) {
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line[start] == '#')
    return false;
  size_t end = line.find_first_of(" \t", start);
  step = ToolStep{number, line.substr(start, end == std::string::npos ? std::string::npos : end - start), {}, ""};
  if (end != std::string::npos) {
    size_t restAt = line.find_first_not_of(" \t", end);
    if (restAt != std::string::npos)
      step.rest = line.substr(restAt);
  }
  step.words = toolSplit(step.rest);
  return true;
}

// \r \n \t \\ and \xHH; any other escaped character stands for itself.
inline std::string toolUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c == 'r')
      out += '\r';
    else if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += char(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}
