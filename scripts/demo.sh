#!/usr/bin/env bash
# Runs every operator on the sample data in data/ and writes the tables to out/.
set -euo pipefail
build=${1:-build}
runner="$build/bin/koralith-run"
mkdir -p out

show() { # title, output file
    echo
    echo "== $1 -> $2"
    head -n 6 "$2" | cut -c1-160
    echo "   ($(($(wc -l < "$2") - 1)) rows)"
}

echo "== operators of the module"
"$runner" --list

"$runner" AssignmentSolver --in 0=data/assign_customers.csv --in 1=data/assign_products.csv \
    --set primaryKey=CustomerId --set nAds=2 --set-list productList=Mug,Poster,Tshirt,Cap,Sticker \
    --set highLevelIteration=2 --out out/assignment.csv
show "AssignmentSolver" out/assignment.csv

"$runner" KNN --in 0=data/knn_cities.csv --set primaryKey=city --set-list variables=lat,lon \
    --set distanceDefinition=4 --set k=3 --out out/knn_earth.csv
show "KNN, Earth distance in km" out/knn_earth.csv

"$runner" KNN --in 0=data/knn_points.csv --set primaryKey=id --set-list variables=x,y \
    --set k=3 --out out/knn_l2.csv
show "KNN, L2" out/knn_l2.csv

# 0 groups of 10 nearest rows, 1 Smart Centers, 2 k-means, 3 Smart Centers then k-means with retries
reduce() { # algo, parameters...
    local algo=$1
    shift
    "$runner" DatasetReduction --in 0=data/reduce_points.csv --set primaryKey=id \
        --set-list variables=a,b,c --set algo=$algo "$@" --out out/reduce_algo$algo.csv
    show "DatasetReduction, algo $algo" out/reduce_algo$algo.csv
}
reduce 0 --set reductionFactor=10
reduce 1 --set newSize=100 --set maxDistance=1
reduce 2 --set newSize=100 --set nIter=20
reduce 3 --set newSize=100 --set nIter=20 --set nRetry=3
