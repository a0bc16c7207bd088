#pragma once

// The installer's file-system primitives for install folders.
#include "kdist-core/update/chunk_io.hpp"
#include "kdist-core/update/file_ops.hpp"
#include "kdist-core/update/hash_file.hpp"
#include "kdist-core/update/safe_join.hpp"
#include "kdist-core/update/tree_sweep.hpp"
