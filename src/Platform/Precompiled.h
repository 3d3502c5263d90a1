#pragma once
// Headers nearly every translation unit includes; precompiled once per library.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json.hpp>
// Before any use of the library instantiates its default serializer for Qt text.
#include "Platform/JsonQt.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>
