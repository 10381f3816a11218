# R's calibration peers of maxentWeights, on a problem makeCase.m wrote.
#
#     Rscript peers.R CASE_DIR
#
# Loads the case once, prints "ready PEER...", then answers one line per
# command read from stdin, as peers.py does:
#     solve PEER FILE    solves once, writes the weights p (summing to 1) to
#                        FILE as little-endian doubles; replies "nan SECONDS"
#                        (neither peer returns its iteration count)
#     time PEER COUNT    replies the seconds per solve over COUNT solves
#     quit
# A peer that stops with an error replies "failed MESSAGE" instead.
# Raking to totals: the prior q as design weights, an intercept with total
# N = sum (q) and the totals N t of the features, so that w / sum (w) is the
# minimum cross-entropy weighting p of the targets t.
#     survey_calibrate   survey::calibrate (design, formula, population,
#                        calfun = "raking"), epsilon 1e-10 (its default 1e-7)
#     sampling_calib     sampling::calib (Xs, d, total, method = "raking")
#                        (tolerance fixed at 1e-6 of each total)
# Only the calibration call is timed; the design object is built before.
suppressPackageStartupMessages({
    library(survey)
    library(sampling)
})

readDoubles <- function(path, count) readBin(path, "double", count, size = 8, endian = "little")

caseDir <- commandArgs(trailingOnly = TRUE)[1]
sizes <- scan(file.path(caseDir, "size.txt"), quiet = TRUE)
n <- sizes[1]
K <- sizes[2]
features <- matrix(readDoubles(file.path(caseDir, "F.bin"), n * K), n, K)
colnames(features) <- paste0("f", seq_len(K))
prior <- readDoubles(file.path(caseDir, "prior.bin"), n)
targets <- readDoubles(file.path(caseDir, "targets.bin"), K)

N <- sum(prior)
totals <- c("(Intercept)" = N, setNames(N * targets, colnames(features)))
design <- svydesign(ids = ~1, weights = ~prior, data = data.frame(features, prior = prior))
formula <- reformulate(colnames(features))
withIntercept <- cbind(1, features)

peers <- list(
    survey_calibrate = function() {
        weights(calibrate(design, formula, population = totals, calfun = "raking", epsilon = 1e-10))
    },
    sampling_calib = function() {
        prior * calib(withIntercept, d = prior, total = unname(totals), method = "raking")
    })

answer <- function(solve, words) {
    if (words[1] == "solve") {
        elapsed <- system.time(weights <- solve())[["elapsed"]]
        writeBin(as.numeric(weights / sum(weights)), words[3], size = 8, endian = "little")
        return(sprintf("nan %.6e", elapsed))
    }
    count <- as.integer(words[3])
    elapsed <- system.time(for (i in seq_len(count)) solve())[["elapsed"]]
    sprintf("%.6e", elapsed / count)
}

cat("ready", names(peers), "\n")
flush(stdout())
input <- file("stdin", open = "r")
repeat {
    line <- readLines(input, n = 1)
    if (length(line) == 0 || line == "quit") break
    words <- strsplit(line, " ")[[1]]
    # A peer's failure is a result, not the end of the run.
    reply <- tryCatch(answer(peers[[words[2]]], words),
                      error = function(e) paste("failed", gsub("[[:space:]]+", " ", conditionMessage(e))))
    cat(reply, "\n", sep = "")
    flush(stdout())
}
