#pragma once

// The fonts the tests draw and compare text in, loaded by the tests
// themselves (QFontDatabase::addApplicationFont), so that no result depends
// on which fonts a machine has installed: DejaVu Sans, regular and bold,
// shipped in tests/fonts with its licence, and the colour emoji font that
// scripts/lib/setup.sh installs (fonts-noto-color-emoji).

#include <QString>

namespace TestFonts {

// Loads the shipped font once and returns its family; empty when it could
// not be loaded.
QString textFamily();

// Loads the colour emoji font's file once and returns its family; empty
// when the file is missing.
QString emojiFamily();

} // namespace TestFonts
