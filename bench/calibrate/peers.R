# R's calibrations timed on a problem makeProblem.m wrote, for compareSpeed.m.
#
#     Rscript peers.R CASE_DIR
#
# Loads the case once, prints "ready PEER...", then answers one line per
# command read from stdin (the protocol of bench/maxent/peers.R):
#     solve PEER FILE    solves once, writes the weights w to FILE as
#                        little-endian doubles; replies "nan SECONDS"
#     time PEER COUNT    replies the seconds per solve over COUNT solves
#     quit
# A peer that stops with an error replies "failed MESSAGE" instead.
# The bounds on g = w / d bind (makeProblem.m); each method with them:
#     survey_raking, survey_linear, survey_logit
#                        survey::calibrate (design, formula, population,
#                        calfun, bounds, epsilon = 1e-10, maxit = 200): at
#                        n = 1e6 its bounded raking did not reach the
#                        references' epsilon 1e-12 in 1,000 iterations (12
#                        minutes), and its converging solves take far fewer
#                        than 200
#     sampling_truncated, sampling_logit
#                        sampling::calib (X, d, totals, method, bounds) (its
#                        tolerance fixed at 1e-6 of each total; it has no
#                        bounded raking, and bounded linear is its truncated)
# Only the calibration call is timed; the design object is built before.
# sampling prints where it does not converge: that is kept from the pipe.
suppressPackageStartupMessages({
    library(survey)
    library(sampling)
})

readDoubles <- function(path, count) readBin(path, "double", count, size = 8, endian = "little")

caseDir <- commandArgs(trailingOnly = TRUE)[1]
sizes <- scan(file.path(caseDir, "size.txt"), quiet = TRUE)
n <- sizes[1]
K <- sizes[2]
X <- matrix(readDoubles(file.path(caseDir, "X.bin"), n * K), n, K)
d <- readDoubles(file.path(caseDir, "d.bin"), n)
totals <- readDoubles(file.path(caseDir, "totals.bin"), K)
bounds <- readDoubles(file.path(caseDir, "bounds.bin"), 2)

# The first column is the constant: survey's formula has it as its intercept.
columns <- paste0("x", seq_len(K - 1))
frame <- data.frame(X[, -1, drop = FALSE], d = d)
names(frame) <- c(columns, "d")
design <- svydesign(ids = ~1, weights = ~d, data = frame)
formula <- reformulate(columns)
population <- setNames(totals, c("(Intercept)", columns))

surveyPeer <- function(calfun) {
    function() weights(calibrate(design, formula, population = population, calfun = calfun, bounds = bounds,
                                 epsilon = 1e-10, maxit = 200))
}
samplingPeer <- function(method) {
    function() {
        g <- NULL
        capture.output(g <- calib(X, d, totals, method = method, bounds = bounds))
        if (is.null(g)) stop("no weights returned (no convergence)")
        d * g
    }
}
peers <- list(survey_raking = surveyPeer("raking"), survey_linear = surveyPeer("linear"),
              survey_logit = surveyPeer("logit"), sampling_truncated = samplingPeer("truncated"),
              sampling_logit = samplingPeer("logit"))

answer <- function(solve, words) {
    if (words[1] == "solve") {
        elapsed <- system.time(w <- solve())[["elapsed"]]
        writeBin(as.numeric(w), words[3], size = 8, endian = "little")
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
    reply <- tryCatch(suppressWarnings(answer(peers[[words[2]]], words)),
                      error = function(e) paste("failed", gsub("[[:space:]]+", " ", conditionMessage(e))))
    cat(reply, "\n", sep = "")
    flush(stdout())
}
