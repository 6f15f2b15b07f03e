// Eigen types of the kernels, in one place.
//
// The program keeps its matrices as flat arrays in row-major order (entry
// (i, j), 0-based, at i·cols + j); Eigen's default is column-major. Whatever
// maps such an array must therefore use the row-major types below.
#pragma once

#include <Eigen/Core>

namespace tesk {

// Dense real matrix, row-major storage.
using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
// Dense real matrix, column-major storage (column j contiguous).
using ColumnMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor>;
// A flat row-major array seen as a matrix, without a copy.
using RowMajorMap = Eigen::Map<RowMajorMatrix>;
using ConstRowMajorMap = Eigen::Map<const RowMajorMatrix>;
// A flat column-major array seen as a matrix, without a copy.
using ColumnMajorMap = Eigen::Map<ColumnMajorMatrix>;
using RealColumn = Eigen::VectorXd;

}  // namespace tesk
