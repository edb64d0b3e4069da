SELECT 1, /* x */ pg_catalog . U&"set!005fconfig" UESCAPE '!' -- y
('a', 'b', false)