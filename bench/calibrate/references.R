# R's calibrations of survey's own data, the references of calibrateWeights
# (bench/calibrate/compare.m, tests/r).
#
#     Rscript references.R OUT_DIR [--no-timing] [CASE...]
#
# The samples apiclus1 (183 schools, one design weight) and apistrat (200
# schools, a weight per stratum) of survey's data(api), calibrated to totals
# of the population apipop (N = 6,194 schools): the count, school type (H and
# M; E is the rest), awards, total enrolment and, in the six-margin cases,
# the schools that met both growth targets (`both`, which is sch.wide and
# comp.imp both "Yes"). apipop lacks the enrolment of 37 schools: its total
# is that of the others, as survey's examples take it.
#
# Writes into OUT_DIR:
#   apiclus1.csv, apistrat.csv, apipop.csv   the columns used, as R has them
#   apiclus1-X.csv, apistrat-X.csv           X, a column per margin
#   apiclus1-d.csv, apistrat-d.csv           the design weights d
#   totals.csv                               the population totals
#   cases.csv      every case: id, data, margins, bounds, L, U, method
#   results.tsv    a row per case run and peer, tab-separated: id, peer,
#                  call, status
#                  (converged; warning: weights with a warning or a printed
#                  message; failed: an error or no weights; not_applicable),
#                  seconds per call (the median of 3 batches of at least
#                  0.1 s; a failed call's own time), message
#   weights/ID-PEER.csv   the weights w = d g a peer returned
# Numbers are written with 17 significant digits, so that Octave reads the
# same doubles. With CASE names, only those cases are run; --no-timing
# calls each peer once.
#
# The peers, with the cases' bounds on g = w / d:
#   survey     survey::calibrate (calfun = "raking" | "linear" | "logit",
#              bounds, epsilon = 1e-12, maxit = 1000); truncated is its linear
#              with bounds. Where it stops with an error, the call is made
#              again with force = TRUE and those weights are written, for the
#              totals they miss.
#   sampling   sampling::calib (method = "raking" | "linear" | "truncated" |
#              "logit", bounds); it refuses bounds with raking and linear, so
#              bounded linear is its truncated, bounded raking none of its.
suppressPackageStartupMessages({
    library(survey)
    library(sampling)
})

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) {
    cat("usage: Rscript references.R OUT_DIR [--no-timing] [CASE...]\n", file = stderr())
    quit(status = 2)
}
outDir <- args[1]
timing <- !("--no-timing" %in% args)
chosen <- setdiff(args[-1], "--no-timing")
dir.create(file.path(outDir, "weights"), recursive = TRUE, showWarnings = FALSE)

writeNumbers <- function(values, path) {
    values <- as.matrix(values)
    text <- matrix(sprintf("%.17g", values), nrow(values))
    writeLines(c(paste(colnames(values), collapse = ","), apply(text, 1, paste, collapse = ",")), path)
}

# A data frame unquoted (no field holds a comma), its numbers at 17 digits
# and a missing number as NaN, which Octave's textscan reads as one.
writeTable <- function(frame, path) {
    numeric <- vapply(frame, is.numeric, TRUE)
    frame[numeric] <- lapply(frame[numeric], function(x) ifelse(is.na(x), "NaN", sprintf("%.17g", x)))
    write.csv(frame, path, row.names = FALSE, quote = FALSE)
}

data(api)
columns <- c("cds", "stype", "awards", "sch.wide", "comp.imp", "both", "enroll", "pw")
margins <- function(schools) {
    cbind(one = 1,
          stypeH = as.numeric(schools$stype == "H"),
          stypeM = as.numeric(schools$stype == "M"),
          awardsYes = as.numeric(schools$awards == "Yes"),
          enroll = schools$enroll,
          bothYes = as.numeric(schools$both == "Yes"))
}
totals <- colSums(margins(apipop), na.rm = TRUE)
writeNumbers(t(totals), file.path(outDir, "totals.csv"))
writeTable(apipop[, setdiff(columns, "pw")], file.path(outDir, "apipop.csv"))
samples <- list(apiclus1 = apiclus1, apistrat = apistrat)
for (name in names(samples)) {
    writeTable(samples[[name]][, columns], file.path(outDir, paste0(name, ".csv")))
    writeNumbers(margins(samples[[name]]), file.path(outDir, paste0(name, "-X.csv")))
    writeNumbers(cbind(d = samples[[name]]$pw), file.path(outDir, paste0(name, "-d.csv")))
}

# Bounds that do not bind, that bind, just inside the least symmetric box
# [1/c, c] that is feasible (c = 1.593 and 2.344 for apiclus1 with 5 and 6
# margins, 1.140 for apistrat with 5, by a linear programme) and just
# outside it. In apistrat `both` is `awards` school by school while the
# population has 238 schools with both and no award: its six margins cannot
# be met by any weights.
boundsOf <- list(
    "apiclus1-5" = list(loose = c(0.5, 3), binding = c(0.85, 1.75), near = c(1 / 1.6, 1.6),
                        beyond = c(1 / 1.55, 1.55)),
    "apiclus1-6" = list(loose = c(0.2, 5), binding = c(0.4, 2.5), near = c(1 / 2.35, 2.35),
                        beyond = c(0.5, 2)),
    "apistrat-5" = list(loose = c(0.5, 2), binding = c(0.85, 1.25), near = c(1 / 1.15, 1.15),
                        beyond = c(1 / 1.13, 1.13)),
    "apistrat-6" = list(binding = c(0.85, 1.25)))
cases <- NULL
for (set in names(boundsOf)) {
    parts <- strsplit(set, "-")[[1]]
    add <- function(bounds, L, U, method) {
        data.frame(id = paste(set, bounds, method, sep = "-"), data = parts[1], margins = as.integer(parts[2]),
                   bounds = bounds, L = L, U = U, method = method)
    }
    for (method in c("raking", "linear")) cases <- rbind(cases, add("none", -Inf, Inf, method))
    for (bounds in names(boundsOf[[set]])) {
        b <- boundsOf[[set]][[bounds]]
        for (method in c("raking", "linear", "truncated", "logit")) cases <- rbind(cases, add(bounds, b[1], b[2], method))
    }
}
write.csv(cases, file.path(outDir, "cases.csv"), row.names = FALSE, quote = FALSE)
if (length(chosen) > 0) {
    unknown <- setdiff(chosen, cases$id)
    if (length(unknown) > 0) stop("no such case: ", paste(unknown, collapse = " "))
    cases <- cases[cases$id %in% chosen, ]
}

# The peers' calls for a case: a function returning the weights, and the
# call as text; NULL where the peer has no such calibration.
callsOf <- function(case, X, d) {
    bounded <- is.finite(case$L)
    population <- totals[colnames(X)]
    names(population)[1] <- "(Intercept)"
    design <- svydesign(ids = ~1, weights = ~d, data = data.frame(X[, -1, drop = FALSE], d = d))
    formula <- reformulate(colnames(X)[-1])
    calfun <- c(raking = "raking", linear = "linear", truncated = "linear", logit = "logit")[[case$method]]
    bounds <- if (bounded) c(case$L, case$U) else c(-Inf, Inf)
    surveyCall <- function(force) {
        function() weights(calibrate(design, formula, population = population, calfun = calfun, bounds = bounds,
                                     epsilon = 1e-12, maxit = 1000, force = force))
    }
    calls <- list(survey = list(solve = surveyCall(FALSE), forced = surveyCall(TRUE),
                                text = sprintf("calibrate(calfun = \"%s\"%s, epsilon = 1e-12, maxit = 1000)", calfun,
                                               if (bounded) sprintf(", bounds = c(%.6g, %.6g)", case$L, case$U) else "")))
    method <- if (bounded && case$method == "linear") "truncated" else case$method
    total <- unname(totals[colnames(X)])
    Xs <- unname(X)
    if (!bounded) {
        calls$sampling <- list(solve = function() d * calib(Xs, d, total, method = method),
                               text = sprintf("calib(method = \"%s\")", method))
    } else if (method != "raking") {
        calls$sampling <- list(solve = function() d * calib(Xs, d, total, method = method, bounds = c(case$L, case$U)),
                               text = sprintf("calib(method = \"%s\", bounds = c(%.6g, %.6g))", method, case$L, case$U))
    } else {
        calls["sampling"] <- list(NULL)
    }
    calls
}

oneLine <- function(text) gsub("[[:space:]]+", " ", paste(text, collapse = " "))

# Seconds per call: the median of 3 batches of at least 0.1 s. sampling
# prints its failures: those lines are kept as the call's messages.
quietly <- function(solve) {
    value <- NULL
    printed <- capture.output(value <- tryCatch(solve(), error = function(e) e))
    list(value = value, printed = printed)
}
secondsPerCall <- function(solve, once) {
    count <- max(1, ceiling(0.1 / max(once, 1e-6)))
    median(sapply(1:3, function(i) {
        system.time(for (j in seq_len(count)) suppressWarnings(quietly(solve)))[["elapsed"]] / count
    }))
}

# One peer on one case: its status, message, seconds and weights. A call
# that fails is timed once: its time is that of giving up.
run <- function(call) {
    warnings <- character(0)
    started <- proc.time()[["elapsed"]]
    outcome <- withCallingHandlers(quietly(call$solve), warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
    })
    seconds <- proc.time()[["elapsed"]] - started
    w <- outcome$value
    said <- oneLine(c(warnings, outcome$printed))
    if (inherits(w, "error")) {
        forced <- if (is.null(call$forced)) NULL else suppressWarnings(quietly(call$forced))$value
        if (inherits(forced, "error")) forced <- NULL
        return(list(status = "failed", message = oneLine(c(conditionMessage(w), said)), seconds = seconds,
                    w = forced))
    }
    if (length(w) == 0) {   # sampling::calib returns NULL where its Newton's method does not converge
        return(list(status = "failed", message = oneLine(c("no weights returned", said)), seconds = seconds,
                    w = NULL))
    }
    if (timing) seconds <- secondsPerCall(call$solve, seconds)
    list(status = if (nchar(said) > 0) "warning" else "converged", message = said, seconds = seconds,
         w = as.numeric(w))
}

results <- NULL
for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    X <- margins(samples[[case$data]])[, seq_len(case$margins)]
    d <- samples[[case$data]]$pw
    calls <- callsOf(case, X, d)
    for (peer in names(calls)) {
        if (is.null(calls[[peer]])) {
            outcome <- list(status = "not_applicable", message = "", seconds = NA, w = NULL)
            text <- ""
        } else {
            outcome <- run(calls[[peer]])
            text <- calls[[peer]]$text
        }
        if (!is.null(outcome$w)) {
            writeNumbers(cbind(w = outcome$w), file.path(outDir, "weights", paste0(case$id, "-", peer, ".csv")))
        }
        results <- rbind(results, data.frame(id = case$id, peer = peer, call = oneLine(text), status = outcome$status,
                                             seconds = sprintf("%.6g", outcome$seconds), message = outcome$message))
        cat(sprintf("%-32s %-9s %-15s %s\n", case$id, peer, outcome$status, outcome$message))
    }
}
write.table(results, file.path(outDir, "results.tsv"), sep = "\t", row.names = FALSE, quote = FALSE)
