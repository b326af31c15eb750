// SPDX-License-Identifier: LicenseRef-Koralith
#include "neighbours/core/exact_search.h"

#include "neighbours/core/exact_blocks.h"
#include "neighbours/core/exact_matrix.h"
#include "neighbours/core/list_progress.h"
#include "neighbours/core/point_tree.h"
#include "neighbours/core/row_storage.h"
#include "plugin/support/checked_vector.h"
#include "plugin/support/run_control.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace neighbours {

namespace {

// Queries share out in blocks of this many rows: enough to read each chunk of candidates once for
// many queries, few enough that a stop or the last blocks keep every thread busy.
constexpr int kQueryBlock = 64;
// Blocks a leaf of the tree holds at most.
constexpr int kLeafBlocks = 4;
// Queries the choice of structure measures the tree with.
constexpr int kSampleQueries = 256;
// What a point the tree's walk weighs costs, in points of the brute force (treePays). Measured at
// 100,000 uniform rows on 3 threads: "L2" (eight floats a vector) 18 to 20 times as much, at 8
// variables the tree 4.6 s for 2,523 points a row and the brute force 8.4 s, at 16 the tree 119 s
// for 50,751 and the brute force 13.7 s; the sums in double of "L1" and the mixtures (four a
// vector) about 7 times, at 16 variables the tree 52 s for 12,713 and the brute force 59 s.
double treePointCost(DistanceKind kind) { return kind == DistanceKind::L2Squared ? 16 : 6; }

// The fewest variables at which the matrix product beats the vector blocks for "L2". Measured at
// 40,000 uniform rows on 6 threads, the product's time against the blocks': 1.07 at 4 variables,
// 0.89 at 8, 0.72 at 16, 0.56 at 32, 0.46 at 64.
constexpr int kMatrixProductVariables = 8;

constexpr double kPi = 3.141592653589793;

// The rows a filter selects (all without one), in row order.
CheckedVector<int> selectedRows(int n, const RowFlags *filter) {
    CheckedVector<int> selected;
    selected.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i)
        if (!filter || filter->selected(i))
            selected.push_back(i);
    return selected;
}

// The rows that `from` selects, first those that are candidates in the order of the blocks, then
// the others in row order.
CheckedVector<int> queryOrder(int n, const NeighbourListSettings &settings,
                              const PointBlocks &blocks) {
    const RowFlags *from = settings.from;
    const RowFlags *to = settings.to;
    CheckedVector<int> queries;
    queries.reserve(std::size_t(n));
    for (int p = 0; p < blocks.blockCount * blocks.width; ++p) {
        const int x = blocks.rows[p];
        if (x >= 0 && (!from || from->selected(x)))
            queries.push_back(x);
    }
    if (to) {
        for (int i = 0; i < n; ++i)
            if (!to->selected(i) && (!from || from->selected(i)))
                queries.push_back(i);
    }
    return queries;
}

// The Earth distance's points: each row's unit vector, made as the projection index makes its
// own, and its latitude cosine.
RowStorage unitVectors(const RowSet &rows, int threadCount) {
    RowStorage vectors(kUnitVectorFloats, std::max(rows.count, 1), MemoryOwner::Kernel);
    for (int i = 0; i < rows.count; ++i)
        vectors.appendRow();
#pragma omp parallel for num_threads(threadCount) schedule(static)
    for (int i = 0; i < rows.count; ++i) {
        const float *row = rows.rows[i];
        const double latitude = double(row[0]) * kPi / 180;
        const double longitude = double(row[1]) * kPi / 180;
        float *v = vectors.row(i);
        v[0] = float(std::cos(latitude) * std::cos(longitude));
        v[1] = float(std::cos(latitude) * std::sin(longitude));
        v[2] = float(std::sin(latitude));
        const double cosine = latitudeCosine(row[0]);
        std::memcpy(v + kUnitVectorCosine, &cosine, sizeof cosine);
    }
    return vectors;
}

double squaredChordBeyond(const float *queryRow, double largestLongitude, double km) {
    return detail::EarthChord(queryRow, largestLongitude).squaredChordBeyond(km);
}

// Searches every query through search(ExactQueries &) in blocks that the threads take as they
// become free, and copies each block's results to the lists (with roots, the square roots of the
// distances found). A stop lets every thread finish its
// block; the rest keep count 0.
template <class Search>
void searchQueryBlocks(const CheckedVector<int> &queries, int k, bool roots, int threadCount,
                       RunControl &run, NeighbourLists &lists, Search search) {
    const int blocks = int((queries.size() + kQueryBlock - 1) / kQueryBlock);
    ListProgress progress(run, lists.rowCount);
    alignas(64) std::atomic<bool> stop{false};
    alignas(64) std::atomic<long long> evaluations{0};
#pragma omp parallel num_threads(std::max(threadCount, 1))
    {
        CheckedVector<double> distances(std::size_t(kQueryBlock) * std::size_t(k));
        CheckedVector<int> found(std::size_t(kQueryBlock) * std::size_t(k));
        int counts[kQueryBlock];
        long long own = 0;
#pragma omp for schedule(dynamic, 1)
        for (int b = 0; b < blocks; ++b) {
            if (stop.load(std::memory_order_relaxed))
                continue;
            if (!run.running())
                stop.store(true, std::memory_order_relaxed); // this block is still searched
            const int first = b * kQueryBlock;
            ExactQueries block{queries.data() + first,
                               std::min(kQueryBlock, int(queries.size()) - first),
                               distances.data(),
                               found.data(),
                               counts,
                               0};
            search(block);
            own += block.distanceEvaluations;
            for (int q = 0; q < block.count; ++q) {
                const int i = block.rows[q];
                const double *held = distances.data() + std::size_t(q) * k;
                std::copy_n(held, k, lists.distances[i]);
                for (int j = 0; roots && j < counts[q]; ++j)
                    lists.distances[i][j] = std::sqrt(held[j]);
                std::copy_n(found.data() + std::size_t(q) * k, counts[q], lists.neighbours[i]);
                lists.counts[i] = static_cast<unsigned char>(counts[q]);
            }
            progress.rowsDone(block.count);
        }
        evaluations += own;
    }
    lists.searchedRows = progress.done();
    lists.distanceEvaluations = evaluations.load();
}

// Whether the tree's walk, measured on a sample of the queries, costs less than passing every
// candidate: a point the walk weighs costs many points of the brute force's chunks (the nodes'
// boxes, the stack, a leaf's few blocks for one query), fewer where the brute force's own points
// cost more (treePointCost).
bool treePays(const ExactJob &treeJob, const CheckedVector<int> &queries, int candidates) {
    const int step = std::max(1, int(queries.size()) / kSampleQueries);
    CheckedVector<int> sample;
    for (std::size_t i = 0; i < queries.size(); i += std::size_t(step))
        sample.push_back(queries[i]);
    CheckedVector<double> distances(std::size_t(kQueryBlock) * std::size_t(treeJob.k));
    CheckedVector<int> found(distances.size());
    int counts[kQueryBlock];
    long long weighed = 0;
    for (std::size_t first = 0; first < sample.size(); first += kQueryBlock) {
        ExactQueries block{sample.data() + first,
                           int(std::min<std::size_t>(kQueryBlock, sample.size() - first)),
                           distances.data(),
                           found.data(),
                           counts,
                           0};
        searchExactBlocks(treeJob, block);
        weighed += block.distanceEvaluations;
    }
    return treePointCost(treeJob.kind) * double(weighed)
           < double(candidates) * double(sample.size());
}

// Whether "L2" over this many variables runs faster as a matrix product than in vector blocks.
bool matrixProductPays(int variableCount) { return variableCount >= kMatrixProductVariables; }

const char *structureLine(ExactStructure structure) {
    switch (structure) {
    case ExactStructure::Tree:
        return "Exact search on a kd-tree";
    case ExactStructure::MatrixProduct:
        return "Exact search by matrix product";
    default:
        return "Exact search by brute force";
    }
}

} // namespace

double exactSearchBytes(const RowSet &rows, int k, int threadCount) {
    const double n = rows.count;
    const double threads = std::max(threadCount, 1);
    const double lists = 12 * n * k + 17 * n;
    const double rowNumbers = 8 * n; // the queries and the candidates
    const double points = PointTree::bytes(n, std::max(rows.variableCount, 3), 8);
    const double unitVectors = 4.0 * kUnitVectorFloats * n + 8 * n;
    const double perThread
        = kQueryBlock * 12.0 * (k + 1) + matrixScratchBytes(kQueryBlock, rows.variableCount);
    const double matrix = MatrixCandidates::bytes(n, rows.variableCount);
    return lists + rowNumbers + points + unitVectors + matrix + threads * perThread;
}

ExactStructure computeExactNeighbourLists(const RowSet &rows, const Distance &distance,
                                          const NeighbourListSettings &settings, RunControl &run,
                                          NeighbourLists &lists, ExactStructure structure) {
    const int n = std::max(rows.count, 0);
    const int k = std::max(settings.k, 0); // no room for a row's neighbours, and nothing found
    const int threads = std::max(settings.threadCount, 1);
    run.log(kLogInformation, "Starting Distance Computations");
    allocateNeighbourLists(n, k, lists);
    const CheckedVector<int> candidates = selectedRows(n, settings.to);

    const bool onEarth = distance.kind() == DistanceKind::EarthKm;
    RowStorage vectors = onEarth ? unitVectors(rows, threads) : RowStorage();
    const float *const *points = onEarth ? vectors.rowPointers() : rows.rows;
    CheckedVector<double> cosines;
    double largestLongitude = 0;
    if (onEarth) {
        cosines.resize(std::size_t(n));
        for (int i = 0; i < n; ++i) {
            std::memcpy(&cosines[std::size_t(i)], points[i] + kUnitVectorCosine, sizeof(double));
            largestLongitude = std::max(largestLongitude, double(std::fabs(rows.rows[i][1])));
        }
    }
    const int dims = onEarth ? 3 : rows.variableCount;
    const PointTree tree(points, dims, candidates.data(), int(candidates.size()), exactBlockWidth(),
                         kLeafBlocks, onEarth ? cosines.data() : nullptr, threads);

    ExactJob job;
    job.kind = distance.kind();
    job.weightMean = distance.weightMean();
    job.weightLargest = distance.weightLargest();
    job.variableCount = rows.variableCount;
    job.rows = rows.rows;
    job.k = k;
    job.minimumDistance = settings.minimumDistance;
    job.higherIndexOnly = settings.higherIndexOnly;
    job.points = points;
    job.blocks = tree.blocks();
    job.nodes = tree.nodes();
    job.boxes = tree.boxes();
    job.earthKm = distanceEarthKmFromCosines;
    job.squaredChordBeyond = squaredChordBeyond;
    job.largestLongitude = largestLongitude;

    // Queries in the order of the tree's blocks, those that are no candidates after them:
    // consecutive queries of a thread then walk nearly the same leaves.
    const PointBlocks blocks = tree.blocks();
    const CheckedVector<int> queries = queryOrder(n, settings, blocks);
    CheckedVector<int> blockOfRow(std::size_t(n), -1);
    for (int p = 0; p < blocks.blockCount * blocks.width; ++p)
        if (blocks.rows[p] >= 0)
            blockOfRow[std::size_t(blocks.rows[p])] = p / blocks.width;
    job.blockOfRow = blockOfRow.data();
    job.leafOfBlock = tree.leafOfBlock();

    const bool l2 = distance.kind() == DistanceKind::L2Squared;
    if (structure == ExactStructure::Measured) {
        if (k > 0 && treePays(job, queries, int(candidates.size())))
            structure = ExactStructure::Tree;
        else
            structure = l2 && matrixProductPays(rows.variableCount) ? ExactStructure::MatrixProduct
                                                                    : ExactStructure::BruteForce;
    }
    if (structure == ExactStructure::MatrixProduct && !l2)
        structure = ExactStructure::BruteForce;
    const MatrixCandidates packed(
        rows.rows, structure == ExactStructure::MatrixProduct ? rows.variableCount : 0,
        candidates.data(), structure == ExactStructure::MatrixProduct ? int(candidates.size()) : 0,
        threads);
    if (!packed.fits())
        structure = ExactStructure::BruteForce;
    if (structure != ExactStructure::Tree)
        job.nodes = nullptr; // the same blocks, every one for every query
    run.log(kLogInformation, structureLine(structure));
    const bool roots = distance.writesSquareRoot() && !settings.higherIndexOnly;
    if (k > 0 && structure == ExactStructure::MatrixProduct) {
        searchQueryBlocks(queries, k, roots, threads, run, lists,
                          [&](ExactQueries &block) { searchMatrixProduct(job, packed, block); });
    } else if (k > 0) {
        searchQueryBlocks(queries, k, roots, threads, run, lists,
                          [&](ExactQueries &block) { searchExactBlocks(job, block); });
    }

    double potential = 0;
    for (int i = 0; i < n; ++i) {
        if (lists.counts[i] == 0)
            continue;
        const double nearest = lists.distances[i][0];
        potential += roots || !distance.writesSquareRoot() ? nearest : std::sqrt(nearest);
    }
    run.log(kLogInformation, "Potential=" + logNumber(potential));
    return structure;
}

} // namespace neighbours
