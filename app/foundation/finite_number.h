#pragma once
// Numbers read from stored texts. Qt reads "nan" and "inf" as numbers; no stored size, position or
// rate may be one, so every reader of a stored number goes through here.

#include <QString>

#include <optional>

// The text as a finite real number (spaces around it allowed); none for anything else.
std::optional<double> readFiniteNumber(const QString& text);
