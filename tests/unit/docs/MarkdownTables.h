#pragma once

// Reading the tables of the integrators' pages: cells of a row, code spans of a cell, and the
// rows of the table that a given first header opens.

#include <fstream>
#include <string>
#include <vector>

namespace kalmar1::docs {

inline std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The cells of a table row "| a | b |".
inline std::vector<std::string> Cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '|') {
            cells.push_back(Trim(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    return cells;
}

inline std::vector<std::string> CodeSpans(const std::string& cell) {
    std::vector<std::string> spans;
    for (std::size_t open = cell.find('`'); open != std::string::npos;) {
        const std::size_t close = cell.find('`', open + 1);
        if (close == std::string::npos) break;
        spans.push_back(cell.substr(open + 1, close - open - 1));
        open = cell.find('`', close + 1);
    }
    return spans;
}

struct TableRow {
    int lineNumber = 0;
    std::vector<std::string> cells;
};

// The rows of every table of the page whose first header cell is `firstHeader`.
inline std::vector<TableRow> TableRows(const std::string& path, const std::string& firstHeader) {
    std::ifstream in(path);
    std::vector<TableRow> rows;
    bool inside = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.rfind("|", 0) != 0) {
            inside = false;
            continue;
        }
        std::vector<std::string> cells = Cells(line);
        if (cells.empty()) continue;
        if (!inside) {
            inside = cells[0] == firstHeader;
            continue;
        }
        if (cells[0].find_first_not_of('-') == std::string::npos) continue;
        rows.push_back({number, cells});
    }
    return rows;
}

}  // namespace kalmar1::docs
