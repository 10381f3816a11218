# survey::rake (iterative proportional fitting) on the problem makeMargins.m
# wrote, timed once:
#
#     Rscript sparseRake.R DIR
#
# The design is built before the clock starts; only rake is timed. Its
# epsilon, the largest change of a margin's table between iterations that
# ends them (below 1, a share of the total weight), is 1e-10 of the
# smallest level's sum of design weights, so that it stops where
# calibrateWeights' criterion (every total met to 1e-10 of sum d |x|)
# would, or sooner; at most MAXIT iterations (default 100). Prints one
# line: the seconds, and the largest miss of a total over its level's sum
# of design weights, calibrateWeights' residual.
suppressPackageStartupMessages(library(survey))

readDoubles <- function(path, count) readBin(path, "double", count, size = 8, endian = "little")

arguments <- commandArgs(trailingOnly = TRUE)
dir <- arguments[1]
maxit <- if (length(arguments) >= 2) as.integer(arguments[2]) else 100L
sizes <- scan(file.path(dir, "size.txt"), quiet = TRUE)
n <- sizes[1]
levels <- sizes[-1]
F <- length(levels)
factors <- matrix(readDoubles(file.path(dir, "factors.bin"), n * F), n, F)
d <- readDoubles(file.path(dir, "d.bin"), n)
totals <- readDoubles(file.path(dir, "totals.bin"), sum(levels))

names <- paste0("f", seq_len(F))
frame <- data.frame(lapply(seq_len(F), function(f) factor(factors[, f], levels = seq_len(levels[f]))))
names(frame) <- names
frame$d <- d
design <- svydesign(ids = ~1, weights = ~d, data = frame)
starts <- cumsum(c(0, levels))
margins <- lapply(seq_len(F), function(f) reformulate(names[f]))
population <- lapply(seq_len(F), function(f) {
    p <- data.frame(factor(seq_len(levels[f]), levels = seq_len(levels[f])), totals[starts[f] + seq_len(levels[f])])
    names(p) <- c(names[f], "Freq")
    p
})
sizesOfLevels <- unlist(lapply(seq_len(F), function(f) tapply(d, frame[[f]], sum)))
epsilon <- 1e-10 * min(sizesOfLevels) / sum(d)

seconds <- system.time(raked <- rake(design, margins, population,
                                     control = list(maxit = maxit, epsilon = epsilon, verbose = FALSE)))[["elapsed"]]
w <- weights(raked)
met <- unlist(lapply(seq_len(F), function(f) tapply(w, frame[[f]], sum)))
cat(sprintf("%.6f %.3g\n", seconds, max(abs(met - totals) / sizesOfLevels)))
