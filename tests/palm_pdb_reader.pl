#!/usr/bin/perl
# Reads both databases of a real conversion back with Debian's Palm::PDB, a
# reader written independently of kivrat, and checks every field that
# kivrat sets. Exits 77 (skipped) where the module is missing.
use strict;
use warnings;
use File::Temp qw(tempdir);

BEGIN {
    unless (eval { require Palm::PDB; require Palm::Raw; Palm::Raw->import; 1 }) {
        print "Palm::PDB is not installed (Debian package libpalm-pdb-perl): skipped\n";
        exit 77;
    }
}

my $kivrat = shift or die "usage: $0 path/to/kivrat\n";
my $dir = tempdir(CLEANUP => 1);
chdir $dir or die "chdir: $!";

# Enough entries for several records, with translations separated by the
# delimiter, high bytes, and a line without the delimiter.
my @lines;
for my $i (1 .. 3000) {
    push @lines, sprintf("word%04d/\xA1\xB9\xE9\xD3%d/second %d", $i, $i, $i);
}
push @lines, "lonely";
open my $out, '>:raw', 'words.txt' or die;
print $out join('', map { "$_\r\n" } @lines);
close $out;

system("'$kivrat' words.txt Cre8 EnTh 'Test Dict' / >/dev/null") == 0
    or die "kivrat failed: $?\n";

my $failures = 0;
sub check {
    my ($ok, $what) = @_;
    print(($ok ? "ok" : "not ok"), " - $what\n");
    $failures++ unless $ok;
}

my $palm_date = 981041951;    # 2001-02-01 15:39:11 UTC
sub check_header {
    my ($pdb, $name, $type, $records) = @_;
    check($pdb->{name} eq $name, "$name: name");
    check($pdb->{type} eq $type, "$name: type $type");
    check($pdb->{creator} eq 'Cre8', "$name: creator");
    check($pdb->{ctime} == $palm_date, "$name: creation date 2001-02-01 15:39:11");
    check($pdb->{mtime} == $palm_date, "$name: modification date 2001-02-01 15:39:11");
    check($pdb->{baktime} == -2082844800, "$name: no backup date");
    check($pdb->{version} == 0, "$name: version 0");
    check(scalar(@{ $pdb->{records} }) == $records, "$name: $records records");
    my $bad_ids = grep { $pdb->{records}[$_]{id} != $_ * 256 } 0 .. $#{ $pdb->{records} };
    check($bad_ids == 0, "$name: record k has unique ID k * 256");
}

my $data = Palm::PDB->new;
$data->Load('Test Dict_EnTh.pdb') or die "cannot load the data database\n";
my $all = join('', map { $_->{data} } @{ $data->{records} });
my $nrec = scalar(@{ $data->{records} });
check_header($data, 'Test Dict_EnTh', 'EZip', $nrec);
check($nrec > 1, "the data database has several records ($nrec)");
my $big = grep { length($_->{data}) >= 10000 } @{ $data->{records} };
check($big == 0, 'every record is below 10,000 bytes');
my $whole = 1;
for my $r (@{ $data->{records} }) {
    $whole = 0 unless $r->{data} =~ /\A(?:[^\0]*\0[^\0]*\0)*\z/;
}
check($whole, 'every record holds whole entries of two strings');
my @expected = map { my ($h, $t) = split m{/}, $_, 2; $t //= ''; "$h\0$t\0" } @lines;
check($all eq join('', @expected), 'the records hold every entry in input order');

my $dict = Palm::PDB->new;
$dict->Load('Test Dict.pdb') or die "cannot load the catalog database\n";
check_header($dict, 'Test Dict', 'Dict', 1);
check($dict->{records}[0]{data} eq "\x4D", 'the catalog record is the byte 0x4D');

print $failures ? "$failures failed\n" : "all passed\n";
exit($failures ? 1 : 0);
