--
-- PostgreSQL database dump
--
SET standard_conforming_strings = on;
CREATE TABLE public.people (
    id integer NOT NULL,
    name character varying(64),
    email text,
    born timestamp with time zone
);
COPY public.people (id, name, email, born) FROM stdin;
1	Ann Smith	ann@example.com	1980-03-31 10:00:00+00
2	Tab\there	\N	\N
\.
INSERT INTO public.people VALUES (3, E'Esc\'aped', 'x''y', $$dollar 'quoted'$$);
COMMENT ON TABLE public.people IS 'Staff list of Bob Jones';
