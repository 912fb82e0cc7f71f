#include "tools/songtool/compiler/syntax_slips.h"

#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace corv::songtool {
namespace {

// A bracket opened and not yet closed.
struct Open {
  int line = 0;
  int column = 0;  // from 1
  char bracket = 0;
  int lineIndent = 0;   // of the line it is on
  std::string comment;  // that line's comment, from its '#'
  int commentColumn = 0;
};

// One line as the block structure sees it: indentation, content without its comment.
struct Line {
  int number = 0;
  int indent = 0;
  int tabColumn = 0;  // a tab within the indentation (from 1), or 0
  std::string text;   // after the indentation, without comment or trailing blanks
  int commentColumn = 0;
  std::string comment;
};

char closerOf(char open) { return open == '[' ? ']' : '}'; }
std::string quotedChar(char c) { return std::string("'") + c + "'"; }

bool isItem(std::string_view text) { return text == "-" || text.rfind("- ", 0) == 0; }

std::string_view itemBody(std::string_view text) {
  text.remove_prefix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// The position of a key's ':' (followed by a blank or the end), outside quotes; npos for none.
size_t keyColon(std::string_view text) {
  char quote = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if ((c == '"' || c == '\'') && k == 0) {
      quote = c;
    } else if (c == '[' || c == '{') {
      return std::string_view::npos;  // a flow collection: not a key line
    } else if (c == ':' && (k + 1 == text.size() || text[k + 1] == ' ')) {
      return k;
    }
  }
  return std::string_view::npos;
}

// The text after a key's ':' (or the whole text), trimmed.
std::string_view valueOf(std::string_view text) {
  const size_t colon = keyColon(text);
  if (colon == std::string_view::npos) return text;
  text.remove_prefix(colon + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// A block scalar header: '|' or '>' and its indicators, alone as a value.
bool isBlockScalarHeader(std::string_view value) {
  while (!value.empty() && (value.back() == '+' || value.back() == '-' ||
                            (value.back() >= '0' && value.back() <= '9')))
    value.remove_suffix(1);
  return value == "|" || value == ">";
}

// The line's value opens a nested block on the following lines.
bool opensBlock(std::string_view text) {
  std::string_view body = isItem(text) ? itemBody(text) : text;
  if (body.empty()) return true;
  const std::string_view value = valueOf(body);
  if (keyColon(body) != std::string_view::npos && value.empty()) return true;
  return !value.empty() && value.front() == '&' && value.find(' ') == std::string_view::npos;
}

class Scanner {
 public:
  explicit Scanner(const std::string& text) {
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) raw_.push_back(l);
  }

  std::optional<SyntaxSlip> firstSlip(int lastLine) {
    const int end = std::min<int>(lastLine, static_cast<int>(raw_.size()));
    for (int n = 1; n <= end; ++n) {
      const std::string& raw = raw_[n - 1];
      if (inBlockScalar(raw, n)) continue;
      const size_t openBefore = open_.size();
      const std::vector<Open> openAtStart = open_;
      Line l;
      if (auto slip = scan(raw, n, l)) return slip;
      if (l.text.empty()) continue;  // blank or only a comment
      if (l.text == "---" || l.text == "..." || l.text.front() == '%') {
        levels_.clear();
        continue;
      }
      if (l.tabColumn != 0) {
        return SyntaxSlip{
            {n, l.tabColumn},
            "line " + std::to_string(n) + " is indented with a tab; YAML indents with spaces only"};
      }
      if (openBefore > 0) {
        if (auto slip = flowContinuation(openAtStart.front(), l)) return slip;
        continue;
      }
      if (auto slip = blockLine(l)) return slip;
    }
    return std::nullopt;
  }

 private:
  struct Level {
    int indent = 0;
    bool keys = false;  // its lines are 'key: value' lines
    int line = 0;       // the last line at this level
    std::string key;    // that line's key
  };

  // Lines of a block scalar ('|' or '>') are text, whatever they hold.
  bool inBlockScalar(const std::string& raw, int n) {
    if (blockParent_ < 0) return false;
    const size_t first = raw.find_first_not_of(" \r");
    if (first == std::string::npos) return true;
    if (static_cast<int>(first) > blockParent_) {
      if (blockIndent_ < 0) blockIndent_ = static_cast<int>(first);
      return true;
    }
    endedBlock_ = n;
    blockParent_ = -1;
    return false;
  }

  // Splits the line and follows its brackets (outside quotes and comments); a closing bracket
  // without an opening one is a slip of its own.
  std::optional<SyntaxSlip> scan(const std::string& raw, int n, Line& l) {
    l.number = n;
    size_t i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) {
      if (raw[i] == '\t' && l.tabColumn == 0) l.tabColumn = static_cast<int>(i) + 1;
      ++i;
    }
    l.indent = static_cast<int>(i);
    size_t end = raw.size();
    bool tokenStart = true;
    char quote = 0;
    for (size_t k = i; k < raw.size(); ++k) {
      const char c = raw[k];
      if (quote != 0) {
        if (quote == '"' && c == '\\') {
          ++k;
        } else if (c == quote) {
          quote = 0;
        }
        continue;
      }
      if (c == '#' && (k == i || raw[k - 1] == ' ' || raw[k - 1] == '\t')) {
        end = k;
        l.commentColumn = static_cast<int>(k) + 1;
        l.comment = raw.substr(k);
        break;
      }
      const bool inFlow = !open_.empty();
      if ((c == '"' || c == '\'') && tokenStart) {
        quote = c;
      } else if ((c == '[' || c == '{') && (tokenStart || inFlow)) {
        open_.push_back({n, static_cast<int>(k) + 1, c, l.indent, "", 0});
        tokenStart = true;
        continue;
      } else if ((c == ']' || c == '}') && inFlow) {
        if (closerOf(open_.back().bracket) != c) {
          const Open& o = open_.back();
          return SyntaxSlip{{n, static_cast<int>(k) + 1},
                            "line " + std::to_string(n) + " closes with " + quotedChar(c) +
                                " the " + quotedChar(o.bracket) + " opened on line " +
                                std::to_string(o.line) + ", column " + std::to_string(o.column) +
                                ", which " + quotedChar(closerOf(o.bracket)) + " closes"};
        }
        open_.pop_back();
      } else if ((c == ']' || c == '}') && tokenStart) {
        return SyntaxSlip{{n, static_cast<int>(k) + 1},
                          "line " + std::to_string(n) + " has a " + quotedChar(c) + " that no " +
                              quotedChar(c == ']' ? '[' : '{') + " opened"};
      } else if (c == ',' && inFlow) {
        tokenStart = true;
        continue;
      } else if (c == ':' && (k + 1 == raw.size() || raw[k + 1] == ' ')) {
        tokenStart = true;
        continue;
      } else if (c == '-' && tokenStart && (k + 1 == raw.size() || raw[k + 1] == ' ')) {
        continue;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        continue;
      }
      tokenStart = false;
    }
    for (Open& o : open_) {
      if (o.line == n) {
        o.comment = l.comment;
        o.commentColumn = l.commentColumn;
      }
    }
    std::string text = raw.substr(i, end - i);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
      text.pop_back();
    l.text = text;
    return std::nullopt;
  }

  // A line inside brackets opened before it: it must be indented past the line that opened them,
  // and a '- ' list item cannot be inside brackets at all.
  static std::optional<SyntaxSlip> flowContinuation(const Open& o, const Line& l) {
    const bool newEntry =
        isItem(l.text) || (l.indent <= o.lineIndent && keyColon(l.text) != std::string_view::npos);
    if (!newEntry && l.indent > o.lineIndent) return std::nullopt;
    const std::string opened = quotedChar(o.bracket) + " opened on line " + std::to_string(o.line) +
                               ", column " + std::to_string(o.column);
    const char closer = closerOf(o.bracket);
    if (o.commentColumn != 0 && o.comment.find(closer) != std::string::npos) {
      return SyntaxSlip{{o.line, o.commentColumn},
                        "the '#' on line " + std::to_string(o.line) + " starts a comment, so the " +
                            quotedChar(closer) + " after it is part of the comment and the " +
                            opened + " is never closed; put the comment after the " +
                            quotedChar(closer)};
    }
    if (newEntry) {
      return SyntaxSlip{{o.line, o.column},
                        "the " + opened + " is never closed: line " + std::to_string(l.number) +
                            " starts a new entry; close it with " + quotedChar(closer) +
                            " where it ends"};
    }
    return SyntaxSlip{{l.number, l.indent + 1},
                      "line " + std::to_string(l.number) + " goes on with the " + opened +
                          " but is not indented past line " + std::to_string(o.line) +
                          "; the later lines of a bracketed list or mapping are indented more "
                          "than its first"};
  }

  // A line of the block structure: it lines up with a level above it, or starts a deeper one
  // under a line that opens one.
  std::optional<SyntaxSlip> blockLine(const Line& l) {
    const int i = l.indent;
    const bool item = isItem(l.text);
    const bool key = !item && keyColon(l.text) != std::string_view::npos;
    const std::string line = "line " + std::to_string(l.number);
    if (levels_.empty() || i > levels_.back().indent) {
      if (!levels_.empty() && !expectChild_) {
        // More indented under a complete value: a plain text's next line, unless it holds an
        // entry of its own.
        if (!item && !key) return std::nullopt;
        const Level& above = levels_.back();
        return SyntaxSlip{
            {l.number, i + 1},
            line + " is indented more than line " + std::to_string(above.line) +
                " above it, whose value is already complete; " +
                (above.key.empty() ? "line it up with that line"
                                   : "a key there lines up with '" + above.key + "' (" +
                                         std::to_string(above.indent) + " spaces)")};
      }
      levels_.push_back({i, key, l.number, ""});
    } else {
      int deeper = -1;
      while (levels_.size() > 1 && levels_.back().indent > i) {
        deeper = levels_.back().indent;
        levels_.pop_back();
      }
      if (levels_.back().indent != i) {
        const int shallower = levels_.back().indent;
        const std::string levels =
            deeper < 0 || shallower > i
                ? "less than the first lines of the file (" + std::to_string(shallower) + " spaces)"
                : "between the levels of the lines around it (" + std::to_string(shallower) +
                      " and " + std::to_string(deeper) + " spaces)";
        return SyntaxSlip{{l.number, i + 1},
                          line + " is indented " + std::to_string(i) + " spaces, " + levels +
                              "; line it up with the entries it belongs to"};
      }
      if (levels_.back().keys && !item && !key) return missingColon(l);
    }
    Level& here = levels_.back();
    here.line = l.number;
    here.key = key ? l.text.substr(0, keyColon(l.text)) : "";
    if (key) here.keys = true;
    expectChild_ = opensBlock(l.text);
    // A '- ' item holding a key: the item's mapping is a level of its own, at the key.
    std::string_view body = item ? itemBody(l.text) : std::string_view(l.text);
    const int bodyIndent = i + static_cast<int>(l.text.size() - body.size());
    if (item && keyColon(body) != std::string_view::npos) {
      levels_.push_back({bodyIndent, true, l.number, std::string(body.substr(0, keyColon(body)))});
    }
    if (isBlockScalarHeader(valueOf(body)) || (item && isBlockScalarHeader(body))) {
      blockParent_ = item && keyColon(body) == std::string_view::npos ? i : bodyIndent;
      blockIndent_ = -1;
      blockLine_ = l.number;
      expectChild_ = false;
    }
    return std::nullopt;
  }

  // A line among 'key: value' lines that has no ':'.
  std::optional<SyntaxSlip> missingColon(const Line& l) const {
    const std::string line = "line " + std::to_string(l.number);
    if (endedBlock_ == l.number && blockIndent_ > l.indent) {
      return SyntaxSlip{{l.number, l.indent + 1},
                        line + " ends the text block ('|') of line " + std::to_string(blockLine_) +
                            " but is no 'key: value' line; if it belongs to the block, indent it "
                            "as the block's lines are (" +
                            std::to_string(blockIndent_) + " spaces)"};
    }
    std::string hint;
    const size_t space = l.text.find(' ');
    const size_t value = l.text.find_first_not_of(' ', space);
    if (space != std::string::npos && value != std::string::npos &&
        l.text.find(':') == std::string::npos) {
      hint = ": write '" + l.text.substr(0, space) + ": " +
             l.text.substr(value) + "'";
    }
    return SyntaxSlip{{l.number, l.indent + 1},
                      line + " stands among 'key: value' lines but has no ':' after a key" +
                          (hint.empty() ? "; a ':' needs a space after it" : hint)};
  }

  std::vector<std::string> raw_;
  std::vector<Open> open_;
  std::vector<Level> levels_;
  bool expectChild_ = false;
  int blockParent_ = -1;  // within a block scalar: the indentation its lines must pass
  int blockIndent_ = -1;  // the indentation of its first line
  int blockLine_ = 0;     // its header's line
  int endedBlock_ = 0;    // the line that ended the last block scalar
};

// The parser's message in the author's terms, when no slip above explains it.
std::string plainWords(const std::string& parserMessage) {
  struct Words {
    std::string_view parser;
    std::string_view author;
  };
  static constexpr Words kWords[] = {
      {"end of map flow not found", "a '{' is not closed by '}' where the parser expected"},
      {"end of sequence flow not found", "a '[' is not closed by ']' where the parser expected"},
      {"end of map not found", "a line breaks the indentation of the mapping it is in"},
      {"end of sequence not found", "a line breaks the indentation of the '- ' list it is in"},
      {"illegal block entry", "a '- ' list item where no list can start (check its indentation)"},
      {"illegal map value",
       "a ':' where no key can start (check the line's indentation, or quote "
       "a text that holds ': ')"},
      {"illegal map key", "a '?' key where none can start"},
      {"illegal flow end", "a ']' or '}' that closes nothing"},
      {"illegal EOF in scalar", "a quote that is never closed"},
      {"illegal tab when looking for indentation",
       "a tab in the indentation; YAML indents with "
       "spaces only"},
      {"unknown escape character",
       "a '\\' in double quotes that starts no escape; write the text "
       "in single quotes"},
      {"the referenced anchor is not defined", "an alias '*name' with no '&name' before it"},
      {"alias not found after *", "a '*' that starts no alias name"},
      {"anchor not found after &", "a '&' that starts no anchor name"},
  };
  for (const Words& w : kWords) {
    if (parserMessage.rfind(w.parser, 0) == 0) return std::string(w.author);
  }
  return "the YAML text cannot be read";
}

}  // namespace

SyntaxSlip explainSyntaxError(const std::string& text, SourcePos parserPos,
                              const std::string& parserMessage) {
  const std::string parser = " (YAML parser: " + parserMessage + ")";
  Scanner scanner(text);
  if (auto slip = scanner.firstSlip(parserPos.line)) {
    slip->message += parser;
    return *slip;
  }
  return {parserPos, plainWords(parserMessage) + parser};
}

}  // namespace corv::songtool
