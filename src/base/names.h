#pragma once

#include <string>
#include <string_view>

namespace marrowick {

// A name that stays one plain folder name and reads back from a marker with
// the same bytes: valid UTF-8 of at most 255 bytes, not empty, no control
// character (NUL, newline, tab, DEL, ...), none of "\", "/", ":" and of what
// Windows allows in no name ("<", ">", "\"", "|", "?", "*"), not a name Windows
// keeps for a device ("CON", "nul.txt", "COM1", ...), no blank at either end,
// not ending with a dot (which also rules out "." and "..").
// The launcher's own temporary names end with a dot, so no player's name can
// ever be one of them.
bool is_plain_name(std::string_view name);

// Why `name` cannot name a folder directly inside `place` (e.g. "the saves
// folder"), or an empty text when it can: exactly the plain names pass.
std::string plain_name_problem(std::string_view name, std::string_view place);

// Why `name`, the name of a folder that is already there, cannot be used as a
// folder directly inside `place`, or an empty text when it can: the name rule
// above is for names the player types for something new; a folder made by hand
// or by an earlier build stays usable as long as its name is safe as a path
// and reads back from a marker with the same bytes: valid UTF-8, not empty,
// not "." or "..", no "/" or "\\", no control character, no space at either
// end (a marker's value is read without them). On Windows, which would reach
// another folder or a device for the other names, it is the name rule itself.
std::string existing_name_problem(std::string_view name, std::string_view place);
bool is_existing_name(std::string_view name);

// The name as a message can show it: control characters and bytes that are
// not UTF-8 written as \xNN.
std::string printable_name(std::string_view name);

// Throws a Refusal "the name "<name>" cannot name <what>: <why>" unless
// `name` is a plain name.
void require_plain_name(std::string_view name, std::string_view what, std::string_view place);

// The same for an existing folder's name, by existing_name_problem.
void require_existing_name(std::string_view name, std::string_view what, std::string_view place);

}  // namespace marrowick
