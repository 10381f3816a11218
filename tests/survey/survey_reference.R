# R survey's answers on its own api data, written as CSV for
# test_survey_r.m to compare with.
#     Rscript survey_reference.R OUT_DIR
# Writes OUT_DIR/
#   apiclus1.csv, apistrat.csv  the samples' columns used, with the
#                               calibrated weights of each calibration
#   apipop.csv                  the population's columns of the margins
#   model_<design>.csv          model.matrix of the calibration formula
#   totals.csv                  the population totals of its columns
#   results.csv                 design, method, statistic, variable,
#                               estimate, se, deff (NA where not asked)
#   reps_<name>.csv             the replicate design's full weights, then
#                               its replicate weights, a column each
#   rscales_<name>.csv          its scale, rscales and mse
suppressPackageStartupMessages(library(survey))
out <- commandArgs(trailingOnly = TRUE)[1]
data(api)
# Every number to 17 significant digits, so that the CSV holds R's doubles.
save <- function(frame, name, header = TRUE) {
    frame <- as.data.frame(frame, check.names = FALSE)
    for (k in seq_along(frame)) {
        if (is.numeric(frame[[k]])) frame[[k]] <- ifelse(is.na(frame[[k]]), "NA", sprintf("%.17g", frame[[k]]))
    }
    write.table(frame, file.path(out, name), sep = ",", quote = FALSE, row.names = FALSE, col.names = header)
}
columns <- c("stype", "awards", "both", "dnum", "fpc", "pw", "api00", "api99", "enroll", "api.stu")
formula <- ~stype + awards + api.stu
totals <- colSums(model.matrix(formula, apipop))
save(data.frame(name = names(totals), total = unname(totals)), "totals.csv")
save(apipop[c("stype", "awards", "api.stu")], "apipop.csv")

designs <- list(
    apiclus1 = svydesign(id = ~dnum, weights = ~pw, data = apiclus1[columns], fpc = ~fpc),
    apistrat = svydesign(id = ~1, strata = ~stype, weights = ~pw, data = apistrat[columns], fpc = ~fpc))
# The calibrations: linear and raking, without bounds and with bounds on
# g = w / d that bind; linear with a variance (our scale 1 / variance).
calibrations <- list(
    linear = list(calfun = "linear"),
    linear_bounded = list(calfun = "linear", bounds = c(0.85, 1.75)),
    raking = list(calfun = "raking"),
    raking_bounded = list(calfun = "raking", bounds = c(0.85, 1.75)),
    linear_variance = list(calfun = "linear", variance = 1 + apiclus1$api.stu / 1000))

results <- list()
add <- function(design, method, statistic, variable, estimate, se, deff = NA) {
    results[[length(results) + 1]] <<- data.frame(design = design, method = method, statistic = statistic,
        variable = variable, estimate = unname(estimate), se = unname(se), deff = unname(deff))
}
estimates <- function(name, method, d) {
    t <- svytotal(~api00 + api99 + api.stu, d, deff = TRUE)
    add(name, method, "total", names(coef(t)), coef(t), SE(t), if (method == "plain") deff(t) else NA)
    m <- svymean(~api00 + api99 + api.stu, d, deff = TRUE)
    add(name, method, "mean", names(coef(m)), coef(m), SE(m), if (method == "plain") deff(m) else NA)
    r <- svyratio(~api.stu, ~enroll, d)
    add(name, method, "ratio", "api.stu/enroll", coef(r), SE(r))
    # A domain: the high schools, the whole design's variance.
    h <- subset(d, stype == "H")
    t <- svytotal(~api00 + api.stu, h)
    add(name, method, "totalH", names(coef(t)), coef(t), SE(t))
    m <- svymean(~api00, h)
    add(name, method, "meanH", names(coef(m)), coef(m), SE(m))
}

for (name in names(designs)) {
    d <- designs[[name]]
    sample <- d$variables
    save(model.matrix(formula, sample), paste0("model_", name, ".csv"))
    estimates(name, "plain", d)
    for (method in names(calibrations)) {
        arguments <- calibrations[[method]]
        if (!is.null(arguments$variance) && name != "apiclus1") next
        c <- do.call(calibrate, c(list(d, formula, population = totals, epsilon = 1e-12, maxit = 1000),
                                  arguments))
        sample[[method]] <- weights(c)
        estimates(name, method, c)
    }
    save(sample, paste0(name, ".csv"))
}

# Replicate designs: the weights as as.svrepdesign makes them, and R's
# standard errors from them.
replicates <- list(
    jk1 = as.svrepdesign(designs$apiclus1, type = "JK1"),
    jk1_mse = as.svrepdesign(designs$apiclus1, type = "JK1", mse = TRUE),
    jkn = as.svrepdesign(designs$apistrat, type = "JKn"),
    bootstrap = as.svrepdesign(designs$apiclus1, type = "bootstrap", replicates = 100),
    bootstrap_strat = as.svrepdesign(designs$apistrat, type = "bootstrap", replicates = 100))
replicates$jk1_raking <- calibrate(replicates$jk1, formula, population = totals, calfun = "raking",
                                   epsilon = 1e-12, maxit = 1000)
for (name in names(replicates)) {
    r <- replicates[[name]]
    # The full sample's weights first, then the replicates'.
    save(cbind(weights(r, "sampling"), weights(r, "analysis")), paste0("reps_", name, ".csv"), header = FALSE)
    save(data.frame(scale = r$scale, rscales = r$rscales, mse = as.numeric(r$mse)),
         paste0("rscales_", name, ".csv"))
    t <- svytotal(~api00 + api.stu, r)
    add(name, "replicates", "total", names(coef(t)), coef(t), SE(t))
    m <- svymean(~api00, r)
    add(name, "replicates", "mean", names(coef(m)), coef(m), SE(m))
    q <- svyratio(~api.stu, ~enroll, r)
    add(name, "replicates", "ratio", "api.stu/enroll", coef(q), SE(q))
}
save(do.call(rbind, results), "results.csv")
