# The table of tests/data/occupancy/nls_fixture.csv and the published procedure on it
# (Burns et al. 2016: N the mean depth, p the mean count over N, nls of the frequency of
# occurrence), whose numbers test_occupancy compares with. Run from this folder.
set.seed(24)
S <- 30; T <- 80
mu <- 2000 * rev(sort(rlnorm(T, 0, 2))) / sum(rlnorm(T, 0, 2))
x <- sapply(seq_len(S), function(s) rnbinom(T, size = 0.3, mu = mu * runif(1, 0.5, 1.5)))
rownames(x) <- sprintf("OTU%02d", seq_len(T)); colnames(x) <- sprintf("S%02d", seq_len(S))
x <- x[rowSums(x) > 0, ]
write.csv(x, "nls_fixture.csv", quote = FALSE)
spp <- t(x)
N <- mean(rowSums(spp)); p <- colSums(spp) / sum(spp); freq <- colMeans(spp > 0); d <- 1 / N
fit <- nls(freq ~ pbeta(d, N * m * p, N * m * (1 - p), lower.tail = FALSE), start = list(m = 0.1))
m <- coef(fit); se <- summary(fit)$coefficients[1, 2]
ci <- confint(fit, "m", level = 0.95)
pred <- pbeta(d, N * m * p, N * m * (1 - p), lower.tail = FALSE)
r2 <- 1 - sum((freq - pred)^2) / sum((freq - mean(freq))^2)
cat(sprintf("taxa %d N %.17g\nm %.17g se %.17g\nci %.17g %.17g\nr2 %.17g cor2 %.17g sse %.17g\n", length(p), N, m, se, ci[1], ci[2], r2, cor(freq, pred)^2, sum((freq-pred)^2)))
bino <- pbinom(d, N, p, lower.tail = FALSE); pois <- ppois(d, N * p, lower.tail = FALSE)
cat(sprintf("binomial sse %.17g poisson sse %.17g\n", sum((freq-bino)^2), sum((freq-pois)^2)))
cat(sprintf("pbeta %.17g %.17g %.17g\n", pbeta(1/1000, 1000*0.1*0.001, 1000*0.1*0.999, lower.tail=FALSE), pbeta(1/5000, 5000*0.003*2e-5, 5000*0.003*(1-2e-5), lower.tail=FALSE), pbeta(1/20, 20*2*0.3, 20*2*0.7, lower.tail=FALSE)))
# nls stops at its relative-offset tolerance (1e-5 in m here); the least squares'
# minimum itself, for a tighter reference:
o <- optimize(function(m) sum((freq - pbeta(d, N*m*p, N*m*(1-p), lower.tail = FALSE))^2), c(0.01, 0.5), tol = 1e-12)
cat(sprintf("optimize m %.17g sse %.17g\n", o$minimum, o$objective))
