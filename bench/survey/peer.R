# R survey's svytotal on the benchmark's case (compare.m writes it), as a
# peer answering over a pipe.
#     Rscript peer.R CASE_DIR
# Reads the case, builds the stratified cluster design, calibrates it by
# raking to the case's totals (not timed), writes the calibrated weights
# to CASE_DIR/w.bin, prints "ready", then answers one line per command:
#     estimate FILE   writes svytotal's 10 totals then their 10 SEs to FILE
#                     (little-endian doubles); replies "done"
#     time COUNT      replies the seconds per svytotal over COUNT calls
#     quit
suppressPackageStartupMessages(library(survey))
caseDir <- commandArgs(trailingOnly = TRUE)[1]
readDoubles <- function(name, count) {
    readBin(file.path(caseDir, name), "double", count, size = 8, endian = "little")
}
sizes <- scan(file.path(caseDir, "size.txt"), quiet = TRUE)
n <- sizes[1]; K <- sizes[2]; r <- sizes[3]
frame <- data.frame(strata = readDoubles("strata.bin", n), cluster = readDoubles("cluster.bin", n),
                    d = readDoubles("d.bin", n), fpc = readDoubles("fpc.bin", n))
X <- matrix(readDoubles("X.bin", n * K), n, K)
Y <- matrix(readDoubles("Y.bin", n * r), n, r)
colnames(X) <- paste0("x", seq_len(K))
colnames(Y) <- paste0("y", seq_len(r))
frame <- cbind(frame, X[, -1, drop = FALSE], Y)
totals <- readDoubles("totals.bin", K)
names(totals) <- c("(Intercept)", colnames(X)[-1])
design <- svydesign(id = ~cluster, strata = ~strata, weights = ~d, fpc = ~fpc, data = frame)
calibrated <- calibrate(design, reformulate(colnames(X)[-1]), population = totals, calfun = "raking",
                        epsilon = 1e-12, maxit = 100)
writeBin(as.double(weights(calibrated)), file.path(caseDir, "w.bin"), endian = "little")
formula <- reformulate(colnames(Y))
cat("ready\n")
input <- file("stdin", "r")
repeat {
    line <- readLines(input, n = 1)
    if (length(line) == 0 || line == "quit") break
    words <- strsplit(line, " ")[[1]]
    if (words[1] == "estimate") {
        t <- svytotal(formula, calibrated)
        writeBin(c(as.double(coef(t)), as.double(SE(t))), words[2], endian = "little")
        cat("done\n")
    } else if (words[1] == "time") {
        count <- as.integer(words[2])
        start <- proc.time()[["elapsed"]]
        for (k in seq_len(count)) t <- svytotal(formula, calibrated)
        cat(sprintf("%.9g\n", (proc.time()[["elapsed"]] - start) / count))
    }
    flush(stdout())
}
