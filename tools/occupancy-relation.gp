# The fitted m of the occupancy model against I/N of the discrete model, from the CSV
# of bench/occupancy_relation. Called as: gnuplot -c occupancy-relation.gp IN.csv OUT.png
input = ARG1
output = ARG2
set terminal pngcairo size 900,650 font ",11"
set output output
set datafile separator comma
set key top left box opaque
set logscale xy
set format x "10^{%T}"
set format y "10^{%T}"
set xrange [1e-4:10]
set yrange [1e-4:10]
set xlabel "I / N  (immigration number of the simulated community over the reads per sample)"
set ylabel "m fitted by the occupancy model"
set grid
# Okabe-Ito colours, told apart by colour-blind readers; shapes tell them apart too.
plot input using (column("N") == 1000 ? column("I_over_N") : NaN):"m_fit" with points pt 7 ps 0.8 lc rgb "#0072B2" title "fitted, N = 1000 reads (= J)", \
     input using (column("N") == 250 ? column("I_over_N") : NaN):"m_fit" with points pt 5 ps 0.8 lc rgb "#E69F00" title "fitted, N = 250 reads", \
     input using (column("N") == 1000 && column("seed") == 1 ? column("I_over_N") : NaN):"m_limit" with points pt 6 ps 2 lw 2 lc rgb "#0072B2" title "limit with many samples, N = 1000", \
     input using (column("N") == 250 && column("seed") == 1 ? column("I_over_N") : NaN):"m_limit" with points pt 4 ps 2 lw 2 lc rgb "#E69F00" title "limit with many samples, N = 250", \
     x with lines lc rgb "#555555" dt 3 title "m = I / N"
