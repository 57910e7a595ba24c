// Names brought to their composed form (Unicode NFC) before they are
// converted to a code page. macOS keeps names decomposed ("e" and a
// combining acute accent for "é"), and a code page holds only the composed
// letter: without this step such a name would be refused over an invisible
// combining character.
#pragma once
#include <string>

namespace sfxtool {

// The NFC form of UTF-8 text. Bytes that are no UTF-8 are kept as they are
// (the conversion that follows refuses them with its own reason).
std::string ComposeNfc(const std::string& utf8);

}  // namespace sfxtool
