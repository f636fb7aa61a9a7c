# Turns bench/run.sh's raw runs (row client run wall user sys maxrss_kib,
# tab-separated; run 0 is the warm-up) into the Markdown table. Variables:
# big (MiB of the big file), listn (entries of the listing), smalln (files).
# Speed ratios are "times as fast": above 1 the client beats curl or lftp.

function fastest(list, n,    a, i, m) {
  split(list, a, " ")
  m = a[1] + 0
  for (i = 2; i <= n; i++) if (a[i] + 0 < m) m = a[i] + 0
  return m
}

function median(list, n,    a, i, j, t) {
  split(list, a, " ")
  for (i = 1; i <= n; i++)
    for (j = i + 1; j <= n; j++)
      if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
  if (n % 2) return a[(n + 1) / 2]
  return (a[n / 2] + a[n / 2 + 1]) / 2
}

$3 == 0 { next }
$4 == "FAIL" { failed[$1 SUBSEP $2] = 1; next }
{
  key = $1 SUBSEP $2
  wall[key] = wall[key] " " $4
  cpu[key] = cpu[key] " " ($5 + $6)
  rss[key] = rss[key] " " $7
  count[key]++
  if (!($1 in seen)) { seen[$1] = 1; order[++rows] = $1 }
}

END {
  title["dl-plain"] = "download " big " MiB, plain"
  title["ul-plain"] = "upload " big " MiB, plain"
  title["dl-tls"] = "download " big " MiB, TLS"
  title["ul-tls"] = "upload " big " MiB, TLS"
  title["list"] = "open a folder of " listn " entries"
  title["mlsd"] = "open a folder of " listn " entries, proftpd, MLSD"
  title["list-proftpd"] = "open a folder of " listn " entries, proftpd, LIST"
  title["many"] = smalln " files of 4 KiB, one session"
  split("kestrel curl lftp", who, " ")
  print "| Row | Client | Runs | Median s | Fastest s | Throughput | vs curl | vs lftp | CPU s (user+sys) | CPU s per GiB | Peak RSS MiB |"
  print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for (r = 1; r <= rows; r++) {
    row = order[r]
    for (c = 1; c <= 3; c++) {
      key = row SUBSEP who[c]
      if (!(key in count)) continue
      t[who[c]] = median(wall[key], count[key])
    }
    for (c = 1; c <= 3; c++) {
      name = who[c]
      key = row SUBSEP name
      if (key in failed && !(key in count)) { printf "| %s | %s | | failed | | | | | | | |\n", title[row], name; continue }
      if (!(key in count)) continue
      s = t[name]
      if (row ~ /^(dl|ul)-/) speed = sprintf("%.0f MiB/s", big / s)
      else if (row ~ /^(list|mlsd)/) speed = sprintf("%.0f entries/s", listn / s)
      else speed = sprintf("%.0f files/s", smalln / s)
      vc = (("curl") in t) ? sprintf("%.2f", t["curl"] / s) : "-"
      vl = (("lftp") in t) ? sprintf("%.2f", t["lftp"] / s) : "-"
      c_s = median(cpu[key], count[key])
      perGiB = row ~ /^(dl|ul)-/ ? sprintf("%.2f", c_s / (big / 1024)) : "-"
      printf "| %s | %s | %d | %.3f | %.3f | %s | %s | %s | %.2f | %s | %.1f |\n", title[row], name, count[key], s,
        fastest(wall[key], count[key]), speed, vc, vl, c_s,
        perGiB, median(rss[key], count[key]) / 1024
    }
    delete t
  }
}
