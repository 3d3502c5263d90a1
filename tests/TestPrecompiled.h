#pragma once
#include "Platform/Precompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include "QtPrinters.h"
