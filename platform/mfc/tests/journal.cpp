#include "journal.h"

std::vector<std::string>& mfc_journal() {
    static std::vector<std::string> journal;
    return journal;
}
