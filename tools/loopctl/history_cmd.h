// loopctl history: a team's database made once, and the rounds of a
// history file copied into it.
#pragma once

#include <string>

int history_init_main(const std::string& db);
int history_push_main(const std::string& from, const std::string& db);
